/*
 * Runs Serial against a pseudo-terminal: the test holds one end as the meter would, and Serial
 * opens the other end through a port number that map_port ties to its path. The first tests check
 * what passes through an open port and how the line is set up. The others make open() fail, take
 * the error's text apart into lines and compare these with what the user should read. The mappings
 * belong to the whole process rather than to one Serial object, so a test that uses a port number
 * maps it first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "devfile.h"
#include "error.h"
#include "serial.h"
#include "pty.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using vxtest::Pty;

// Reads until `count` bytes came; the kernel hands written bytes to the slave
// asynchronously, so the loop yields while none are there, for a bounded number of tries.
Bytes collect(Serial& port, std::size_t count, std::size_t capacity = 4096) {
    Bytes got;
    // The buffer has exactly the capacity passed to read(). With 7 for 512 bytes at least 74 reads
    // are needed, which checks that nothing is lost between pieces.
    std::vector<std::uint8_t> buf(capacity);
    EXPECT_TRUE(vxtest::spin_until([&] {
        const std::size_t n = port.read(buf.data(), capacity);
        EXPECT_LE(n, capacity);
        got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
        // Stops at count or beyond it, so surplus bytes that came along stay in the result and
        // make the caller's comparison fail.
        return got.size() >= count;
    })) << got.size() << " of " << count << " bytes came";
    return got;
}

// Catches vx::Error alone; an exception of another type goes on to the test framework and fails
// the test.
std::string open_failure(Serial& port, std::int32_t k) {
    try {
        port.open(k);
    } catch (const vx::Error& e) {
        return e.what();
    }
    return "";
}

// Splits at each line break without keeping it. A break at the very end yields one more, empty
// line, because the loop also runs with start equal to the size: "a\n" gives "a" and an empty
// line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST(SerialPty, ReadsEveryByteUnchangedWithoutWaiting) {
    Pty pty;
    ASSERT_FALSE(pty.slave().empty());
    Serial::map_port(5, pty.slave());
    Serial port;
    port.set_baud(115200);
    ASSERT_TRUE(port.open(5));
    EXPECT_EQ(port.port_number(), 5);

    // Nothing sent: the read returns at once with nothing, instead of waiting for bytes.
    std::uint8_t buf[64];
    EXPECT_EQ(port.read(buf, sizeof buf), 0u);

    // Every byte value, twice: sync bytes, NUL, CR, ^C and XON/XOFF must all pass untouched.
    Bytes sent;
    for (int round = 0; round < 2; ++round)
        for (int v = 0; v < 256; ++v) sent.push_back(static_cast<std::uint8_t>(v));
    ASSERT_TRUE(pty.send(sent));
    EXPECT_EQ(collect(port, sent.size(), 7), sent);  // a small capacity takes it in pieces
    // Nothing may follow the 512 bytes, for instance an extra character made from a CR.
    EXPECT_EQ(port.read(buf, sizeof buf), 0u);

    EXPECT_TRUE(port.close());
    EXPECT_EQ(port.port_number(), 0);
    // Closing twice is allowed: the second call reports that there was nothing to close, and
    // reading a closed port gives zero bytes.
    EXPECT_FALSE(port.close());
    EXPECT_EQ(port.read(buf, sizeof buf), 0u);
}

TEST(SerialPty, AppliesTheBaudRateWith8N1AndNoFlowControl) {
    const struct {
        std::int32_t baud;
        speed_t expected;
    } cases[] = {{9600, B9600}, {19200, B19200}, {115200, B115200}};
    Pty pty;
    ASSERT_FALSE(pty.slave().empty());
    Serial::map_port(5, pty.slave());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        Serial port;
        port.set_baud(c.baud);
        ASSERT_TRUE(port.open(5));
        // Read from the terminal itself while the port is open, so it shows what took effect and
        // not what was asked for.
        const termios t = pty.settings();
        EXPECT_EQ(cfgetispeed(&t), c.expected);
        // The character size is a field of several bits, so it is masked out and compared as a
        // whole; the flags below only have to be clear.
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
        port.close();
    }
}

TEST(SerialPty, SecondOpenOfAPortInUseFails) {
    Pty pty;
    ASSERT_FALSE(pty.slave().empty());
    Serial::map_port(5, pty.slave());
    Serial first;
    first.set_baud(115200);
    ASSERT_TRUE(first.open(5));

    Serial second;
    second.set_baud(115200);
    const auto lines = lines_of(open_failure(second, 5));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Could Not Open COM5");
    // rfind with position 0 looks at the start of the line only, so further text may follow the
    // path.
    EXPECT_EQ(lines[1].rfind("Port in use: " + pty.slave(), 0), 0u) << lines[1];
    EXPECT_EQ(second.port_number(), 0);

    // The failed attempt took nothing from the port that holds it.
    ASSERT_TRUE(pty.send({0xFF, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(collect(first, 4), (Bytes{0xFF, 0x00, 0xFF, 0x00}));

    first.close();
    // The same object that failed before succeeds once the port is free: a failed open leaves it
    // usable.
    EXPECT_TRUE(second.open(5));
    EXPECT_EQ(second.port_number(), 5);
}

TEST(SerialOpen, FailuresNameThePortAndSayWhy) {
    vxtest::TempDir dir;
    const std::string missing = dir.path("no_such_tty");
    const std::string plain = dir.write("plain_file", "not a tty\n");
    const struct {
        std::int32_t port;
        std::string device;  // empty: no mapping
        std::string first, second, third;  // expected first line, start of the next two
    } cases[] = {
        {42, missing, "Could Not Open COM42", "No such device: " + missing, "Point port 42 at another device"},
        {43, plain, "Could Not Open COM43", "Not a serial device: " + plain, "Point port 43 at another device"},
        {0, "", "Could Not Open COM0", "Port 0 is the simulated meter", ""},
        {-1, "", "Could Not Open COM-1", "Port numbers start at 1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        // The last two cases are refused for their number alone and need no device.
        if (!c.device.empty()) Serial::map_port(c.port, c.device);
        Serial port;
        port.set_baud(19200);
        const auto lines = lines_of(open_failure(port, c.port));
        ASSERT_GE(lines.size(), c.third.empty() ? 2u : 3u);
        EXPECT_EQ(lines[0], c.first);
        EXPECT_EQ(lines[1].rfind(c.second, 0), 0u) << lines[1];
        if (!c.third.empty()) {
            EXPECT_EQ(lines[2].rfind(c.third, 0), 0u) << lines[2];
            EXPECT_NE(lines[2].find("--port DEVICE"), std::string::npos);
        }
        EXPECT_EQ(port.port_number(), 0);
        EXPECT_FALSE(port.close());
    }
}

TEST(SerialOpen, PermissionDeniedNamesTheGroupToJoin) {
    Pty pty;
    ASSERT_FALSE(pty.slave().empty());
    // Readable by its group only, so neither its owner nor an outsider may open it.
    ASSERT_EQ(::chmod(pty.slave().c_str(), 0060), 0);
    // Only root may give the device to another group. Any other user tests with the group the
    // system gave it.
    if (::geteuid() == 0) {
        // As a serial adapter's device is; pseudo-terminals may belong to root's group.
        const group* dialout = ::getgrnam("dialout");
        ASSERT_NE(dialout, nullptr);
        // An owner of -1 tells chown to leave the owner as it is and change the group only.
        ASSERT_EQ(::chown(pty.slave().c_str(), static_cast<uid_t>(-1), dialout->gr_gid), 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(pty.slave().c_str(), &st), 0);
    if (st.st_gid == 0) GTEST_SKIP() << "pseudo-terminals here belong to root's group";
    const group* g = ::getgrgid(st.st_gid);
    ASSERT_NE(g, nullptr);
    const std::string group_name = g->gr_name;

    // Root opens anything, so the attempt is made by a child that has become nobody.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit in every case, so it neither runs the remaining tests nor
    // destroys objects that it shares with the parent, such as the terminal.
    if (child == 0) {
        ::close(fds[0]);
        // The groups have to be given up before the user: after setuid the process may no longer
        // change them, and a group kept from root could still open the device.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        Serial::map_port(7, pty.slave());
        Serial port;
        const std::string text = open_failure(port, 7);
        const bool written = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    // The parent has closed its own writing end, so read() returns 0 once the child has exited,
    // and the loop ends.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    // Waits only after the pipe has been read to its end, so the child cannot be stuck writing.
    // Status 2 means that it could not change its user, 3 that the text was not fully written.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], "Could Not Open COM7");
    EXPECT_EQ(lines[1], "Permission denied: " + pty.slave() + " belongs to the group " + group_name + ".");
    EXPECT_EQ(lines[2], "To join it, run: sudo usermod -aG " + group_name + " $USER");
    EXPECT_EQ(lines[3], "then log out and log in again.");
}

TEST(SerialPorts, NumbersMapToDevices) {
    Serial::map_port(7, "ttyACM0");
    Serial::map_port(8, "/dev/serial/by-id/usb-meter");
    // Ports without a mapping follow a rule: number k stands for /dev/ttyUSB followed by k - 1, so
    // 12 gives ttyUSB11. A mapped bare name gets /dev/ in front, and a full path is taken as it
    // is.
    const struct {
        std::int32_t port;
        std::string device;
    } cases[] = {{1, "/dev/ttyUSB0"}, {3, "/dev/ttyUSB2"}, {12, "/dev/ttyUSB11"},
                 {7, "/dev/ttyACM0"}, {8, "/dev/serial/by-id/usb-meter"}};
    for (const auto& c : cases) EXPECT_EQ(Serial::port_device(c.port), c.device) << c.port;
    // Takes the mapping of port 7 away again, and the rule applies once more: 7 - 1 = 6.
    Serial::map_port(7, "");
    EXPECT_EQ(Serial::port_device(7), "/dev/ttyUSB6");
}

}  // namespace
