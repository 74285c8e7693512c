#include "serial.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtSerialPort/QSerialPort>
#include <QtSerialPort/QSerialPortInfo>

#ifndef _WIN32
#include <cerrno>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "devfile.h"
#include "error.h"

namespace {

using vx::instrument::open_failure;

// Without a QCoreApplication the port's socket notifier has no event loop to join, and Qt
// warns so at every open. The reads below pull the bytes themselves, so the warning is noise
// on the command line; it is dropped for the length of the open and nothing else is.
std::mutex quiet_mutex;
QtMessageHandler chained_handler = nullptr;

void drop_notifier_warning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg &&
        text.startsWith(QLatin1String("QSocketNotifier: Can only be used with threads started with QThread")))
        return;
    chained_handler(type, context, text);
}

bool open_port(QSerialPort& port) {
    // The meter is only ever listened to; exclusivity comes from Qt's lock file and TIOCEXCL.
    if (QCoreApplication::instance()) return port.open(QIODevice::ReadOnly);
    std::lock_guard lock(quiet_mutex);
    chained_handler = qInstallMessageHandler(drop_notifier_warning);
    const bool ok = port.open(QIODevice::ReadOnly);
    qInstallMessageHandler(chained_handler);
    return ok;
}

std::string in_use(const std::string& device) {
    return "Port in use: " + device + " is already open, in this or another program.\n"
           "Close it there first, or choose another port.";
}

#ifndef _WIN32
std::string group_name(gid_t gid) {
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 16384));
    group g{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &g, buf.data(), buf.size(), &found) != 0 || !found) return {};
    return found->gr_name;
}

std::string permission_denied(const std::string& device, const struct stat& st) {
    std::string text = "Permission denied: " + device;
    const std::string group = group_name(st.st_gid);
    // Joining the group helps only when the group may read the device, and joining root is
    // no advice to give.
    if (!group.empty() && st.st_gid != 0 && (st.st_mode & S_IRGRP))
        return text + " belongs to the group " + group + ".\n" +
               "To join it, run: sudo usermod -aG " + group + " $USER\n" +
               "then log out and log in again.";
    return text + ".\nAsk the system's administrator for read access to it.";
}
#endif

std::string why_not_opened(std::int32_t k, const std::string& device, const QSerialPort& port) {
    const std::string elsewhere = Serial::other_device_advice(k);
#ifndef _WIN32
    // Qt folds a missing lock, a busy device and a refused open into one error code; the
    // device itself tells them apart.
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return "No such device: " + device + "\n" + elsewhere;
        return std::generic_category().message(e) + ": " + device;
    }
    if (!S_ISCHR(st.st_mode)) return "Not a serial device: " + device + "\n" + elsewhere;
    if (::access(device.c_str(), R_OK) != 0 && errno == EACCES) return permission_denied(device, st);
    if (port.error() == QSerialPort::PermissionError) return in_use(device);
#else
    // Windows answers "access denied" for a port that another program holds.
    if (port.error() == QSerialPort::DeviceNotFoundError) return "No such device: " + device + "\n" + elsewhere;
    if (port.error() == QSerialPort::PermissionError) return in_use(device);
#endif
    return port.errorString().toStdString() + ": " + device;
}

}  // namespace

struct Serial::Impl {
    std::unique_ptr<QSerialPort> port;
};

Serial::Serial() : impl_(std::make_unique<Impl>()) {}

Serial::~Serial() = default;

void Serial::set_baud(std::int32_t baud) { baud_ = baud; }

bool Serial::open(std::int32_t k) {
    impl_->port.reset();  // QSerialPort closes itself when destroyed
    port_number_ = 0;
    lost_ = false;
    if (k == 0) throw vx::Error(open_failure(0) + "\nPort 0 is the simulated meter, not a serial port.");
    if (k < 0) throw vx::Error(open_failure(k) + "\nPort numbers start at 1; port 0 is the simulated meter.");

    const std::string device = port_device(k);
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromLocal8Bit(device.c_str()));
    // Without a baud rate from a device file the port keeps Qt's 9600.
    if (baud_ > 0) port->setBaudRate(baud_);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!open_port(*port)) throw vx::Error(open_failure(k) + "\n" + why_not_opened(k, device, *port));

    impl_->port = std::move(port);
    port_number_ = k;
    return true;
}

std::size_t Serial::read(std::uint8_t* buffer, std::size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    QSerialPort* port = impl_->port.get();
    if (!port || !port->isOpen()) return 0;
    const auto want = static_cast<qint64>(std::min<std::size_t>(capacity, std::size_t{1} << 30));
    // Qt moves the driver's bytes into its buffer only from an event loop or a wait; the
    // command line has no loop, so poll the device with a zero time-out, which never waits.
    if (port->bytesAvailable() < want) port->waitForReadyRead(0);
    const qint64 got = port->read(reinterpret_cast<char*>(buffer), want);
    // A device that went away reads as an error of its resource (EIO, a hang-up), never as
    // silence; the bytes read before it still count.
    if (port->error() == QSerialPort::ResourceError || !port->isOpen()) lost_ = true;
#ifndef _WIN32
    // Qt reads a terminal whose other end hung up as silence; the descriptor says it.
    if (got <= 0 && !lost_ && port->isOpen()) {
        pollfd p{static_cast<int>(port->handle()), POLLIN, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) lost_ = true;
    }
#endif
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool Serial::close() {
    QSerialPort* port = impl_->port.get();
    if (!port || !port->isOpen()) {
        impl_->port.reset();
        port_number_ = 0;
        return false;
    }
    port->close();
    if (port->isOpen()) {
        if (port_number_ != 0) throw vx::Error("Could not close comm port");
        return false;
    }
    impl_->port.reset();
    port_number_ = 0;
    return true;
}

std::vector<Serial::SystemPort> Serial::system_ports() {
    std::vector<SystemPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString description = info.description();
        const QString maker = info.manufacturer();
        if (!maker.isEmpty() && !description.contains(maker))
            description = description.isEmpty() ? maker : description + QStringLiteral(", ") + maker;
#ifdef _WIN32
        // The name the ports are opened by ("COM3"), as port_device gives it.
        ports.push_back({info.portName().toStdString(), description.toStdString()});
#else
        ports.push_back({info.systemLocation().toStdString(), description.toStdString()});
#endif
    }
    return ports;
}
