// The serial port through the Win32 communications calls, for a Windows build without Qt (the
// command line cross-built with MinGW-w64). Same contract as the Qt port: read-only, exclusive,
// 8N1 without flow control, reads that never wait.
#include "serial.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "error.h"
#include "platform.h"

using vx::instrument::open_failure;

namespace {

std::string narrow(const wchar_t* w) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s = text ? narrow(text) : "Error " + std::to_string(code);
    if (text) ::LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
}

// COM10 and above open only by their full name; the short ones take it as well.
std::string full_name(const std::string& device) {
    return device.rfind("\\\\.\\", 0) == 0 ? device : "\\\\.\\" + device;
}

}  // namespace

struct Serial::Impl {
    HANDLE port = INVALID_HANDLE_VALUE;
};

Serial::Serial() : impl_(std::make_unique<Impl>()) {}

Serial::~Serial() {
    if (impl_->port != INVALID_HANDLE_VALUE) ::CloseHandle(impl_->port);
}

void Serial::set_baud(std::int32_t baud) { baud_ = baud; }

bool Serial::open(std::int32_t k) {
    if (impl_->port != INVALID_HANDLE_VALUE) ::CloseHandle(impl_->port);
    impl_->port = INVALID_HANDLE_VALUE;
    port_number_ = 0;
    if (k == 0) throw vx::Error(open_failure(0) + "\nPort 0 is the simulated meter, not a serial port.");
    if (k < 0) throw vx::Error(open_failure(k) + "\nPort numbers start at 1; port 0 is the simulated meter.");

    const std::string device = port_device(k);
    // No sharing: Windows keeps the port to this program alone.
    HANDLE h = ::CreateFileW(vx::to_wide(full_name(device)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        std::string why;
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            why = "No such device: " + device + "\n" + other_device_advice(k);
        else if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION)
            // Windows answers "access denied" for a port that another program holds.
            why = "Port in use: " + device + " is already open, in this or another program.\n"
                  "Close it there first, or choose another port.";
        else
            why = system_message(e) + ": " + device;
        throw vx::Error(open_failure(k) + "\n" + why);
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool ok = ::GetCommState(h, &dcb) != 0;
    if (ok) {
        // Without a baud rate from a device file the port keeps 9600, as Qt's does.
        dcb.BaudRate = static_cast<DWORD>(baud_ > 0 ? baud_ : 9600);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fOutX = dcb.fInX = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fAbortOnError = FALSE;
        ok = ::SetCommState(h, &dcb) != 0;
    }
    // A read returns at once with what has arrived.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    ok = ok && ::SetCommTimeouts(h, &timeouts) != 0;
    if (!ok) {
        const DWORD e = ::GetLastError();
        ::CloseHandle(h);
        throw vx::Error(open_failure(k) + "\n" + system_message(e) + ": " + device);
    }
    ::SetupComm(h, 1 << 16, 4096);
    impl_->port = h;
    port_number_ = k;
    return true;
}

std::size_t Serial::read(std::uint8_t* buffer, std::size_t capacity) {
    if (!buffer || capacity == 0 || impl_->port == INVALID_HANDLE_VALUE) return 0;
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(capacity, std::size_t{1} << 30));
    if (!::ReadFile(impl_->port, buffer, want, &got, nullptr)) {
        // A line error (a break, an overrun) is cleared so the stream goes on; the reader's
        // checksums drop what it damaged.
        DWORD errors = 0;
        ::ClearCommError(impl_->port, &errors, nullptr);
        return 0;
    }
    return got;
}

bool Serial::close() {
    if (impl_->port == INVALID_HANDLE_VALUE) {
        port_number_ = 0;
        return false;
    }
    const bool ok = ::CloseHandle(impl_->port) != 0;
    impl_->port = INVALID_HANDLE_VALUE;
    const std::int32_t was = port_number_;
    port_number_ = 0;
    if (!ok && was != 0) throw vx::Error("Could not close comm port");
    return ok;
}

std::vector<Serial::SystemPort> Serial::system_ports() {
    std::vector<SystemPort> ports;
    // The ports the drivers announce, as Windows lists them for every program.
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256], value[256];
        DWORD name_len = 256, value_bytes = sizeof value, type = 0;
        if (::RegEnumValueW(key, i, name, &name_len, nullptr, &type, reinterpret_cast<BYTE*>(value), &value_bytes) !=
            ERROR_SUCCESS)
            break;
        if (type != REG_SZ) continue;
        value[std::min<DWORD>(value_bytes / sizeof(wchar_t), 255)] = L'\0';
        // The value is the port's name ("COM3"); the name says which driver ("\Device\VCP0").
        ports.push_back({narrow(value), narrow(name)});
    }
    ::RegCloseKey(key);
    std::sort(ports.begin(), ports.end(), [](const SystemPort& a, const SystemPort& b) {
        return a.device.size() != b.device.size() ? a.device.size() < b.device.size() : a.device < b.device;
    });
    return ports;
}
