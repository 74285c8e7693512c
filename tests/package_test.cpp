// The Debian package as a user gets it: built by CPack (the test package.build, before these),
// unpacked into a scratch root with dpkg -x, and its programs run from there.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int code = -1;
    std::string out;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& r, std::ostream* os) { *os << "exit " << r.code << ", output \"" << r.out << "\""; }

// A shell command's exit status and standard output; standard error goes to the test's log.
Outcome run(const std::string& command) {
    Outcome r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
    const int status = ::pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        arch_ = trimmed(run("dpkg --print-architecture").out);
        deb_ = std::string(VELTRAX_PACKAGE_DIR) + "/veltrax_" VELTRAX_VERSION "_" + arch_ + ".deb";
        scratch_ = std::make_unique<vxtest::TempDir>();
        root_ = scratch_->path("root");
        unpacked_ = fs::is_regular_file(deb_) && run("dpkg -x " + quote(deb_) + " " + quote(root_)).code == 0;
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(fs::is_regular_file(deb_)) << deb_ << " was not built (see the test package.build)";
        ASSERT_TRUE(unpacked_) << "dpkg -x " << deb_ << " failed";
    }

    static std::string installed(const std::string& path) { return root_ + "/usr/" + path; }
    static std::string field(const std::string& name) {
        return trimmed(run("dpkg-deb -f " + quote(deb_) + " " + name).out);
    }

    static inline std::string arch_, deb_, root_;
    static inline bool unpacked_ = false;
    static inline std::unique_ptr<vxtest::TempDir> scratch_;
};

TEST_F(Package, ControlNamesThePackageItsVersionAndItsRuntimeLibraries) {
    EXPECT_EQ(field("Package"), "veltrax");
    EXPECT_EQ(field("Version"), VELTRAX_VERSION);
    EXPECT_EQ(field("Architecture"), arch_);
    EXPECT_EQ(field("Section"), "science");
    // The Debian packages of the libraries both programs link, as dpkg-shlibdeps found them,
    // and of the netCDF library they open to write NetCDF files.
    const std::string depends = field("Depends");
    for (const char* library : {"libc6", "libstdc++6", "libqt6core6", "libqt6widgets6", "libqt6serialport6",
                                "libqcustomplot", "libnetcdf"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " missing from: " << depends;
}

TEST_F(Package, InstallsEveryFileInItsPlace) {
    for (const char* path : {"bin/veltrax", "bin/veltrax-cli", "share/applications/veltrax.desktop",
                             "share/icons/hicolor/scalable/apps/veltrax.svg", "share/man/man1/veltrax.1.gz",
                             "share/man/man1/veltrax-cli.1.gz", "share/doc/veltrax/copyright",
                             "share/doc/veltrax/README.md"})
        EXPECT_TRUE(fs::is_regular_file(installed(path))) << path;
    for (const char* program : {"bin/veltrax", "bin/veltrax-cli"})
        EXPECT_NE(fs::status(installed(program)).permissions() & fs::perms::others_exec, fs::perms::none) << program;

    // Every example, as in the source tree; the documentation folder links to them.
    const fs::path examples = installed("share/veltrax/examples");
    int count = 0;
    for (const auto& source : fs::directory_iterator(VELTRAX_SOURCE_DIR "/examples")) {
        const fs::path copy = examples / source.path().filename();
        ASSERT_TRUE(fs::is_regular_file(copy)) << copy;
        EXPECT_EQ(vxtest::read_file(copy.string()), vxtest::read_file(source.path().string())) << copy;
        ++count;
    }
    EXPECT_GE(count, 8);
    const fs::path doc_examples = installed("share/doc/veltrax/examples");
    ASSERT_TRUE(fs::is_symlink(doc_examples));
    EXPECT_EQ(fs::canonical(doc_examples), fs::canonical(examples));
    EXPECT_NE(vxtest::read_file(installed("share/doc/veltrax/copyright")).find("GPL-3.0+"), std::string::npos);
}

TEST_F(Package, DesktopEntryIsValidAndStartsTheProgramFromTheScienceMenu) {
    const std::string entry = installed("share/applications/veltrax.desktop");
    EXPECT_EQ(run("desktop-file-validate " + quote(entry)).code, 0);
    const std::string text = vxtest::read_file(entry);
    EXPECT_NE(text.find("\nExec=veltrax\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=veltrax\n"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\nCategories=([^\n]*;)?Science;"))) << text;
    const std::string icon = vxtest::read_file(installed("share/icons/hicolor/scalable/apps/veltrax.svg"));
    EXPECT_NE(icon.find("<svg"), std::string::npos);
}

TEST_F(Package, ManPagesDescribeBothProgramsAndEveryCommand) {
    auto page = [](const std::string& name) {
        return run("gzip -dc " + quote(installed("share/man/man1/" + name + ".1.gz"))).out;
    };
    const std::string gui = page("veltrax"), cli = page("veltrax-cli");
    EXPECT_NE(gui.find(".TH VELTRAX \"1\""), std::string::npos);
    EXPECT_NE(gui.find("\\-\\-demo"), std::string::npos);
    EXPECT_NE(gui.find("veltrax " VELTRAX_VERSION), std::string::npos);
    EXPECT_NE(cli.find(".TH VELTRAX-CLI \"1\""), std::string::npos);
    EXPECT_NE(cli.find("veltrax-cli " VELTRAX_VERSION), std::string::npos);
    EXPECT_NE(gui.find("dialout"), std::string::npos);

    // Each command the program lists has a section of its own, with its options.
    const std::string help = run(quote(VELTRAX_CLI) + " --help").out;
    const std::string listing = help.substr(help.find("Subcommands:"));
    const std::regex command("\n  ([a-z][a-z0-9-]*)");
    int commands = 0;
    for (std::sregex_iterator i(listing.begin(), listing.end(), command), end; i != end; ++i, ++commands)
        EXPECT_NE(cli.find(".SS " + (*i)[1].str() + "\n"), std::string::npos) << (*i)[1];
    EXPECT_GE(commands, 8);
    EXPECT_NE(cli.find("\\-\\-scat\\-wl"), std::string::npos);
}

TEST_F(Package, InstalledProgramsAnswerTheirVersionWithoutADisplay) {
    const std::string no_display = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
    EXPECT_EQ(run(no_display + quote(installed("bin/veltrax-cli")) + " --version"),
              (Outcome{0, "veltrax-cli " VELTRAX_VERSION "\n"}));
    EXPECT_EQ(run(no_display + quote(installed("bin/veltrax")) + " --version"), (Outcome{0, "Veltrax " VELTRAX_VERSION "\n"}));
    const Outcome help = run(no_display + quote(installed("bin/veltrax")) + " --help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--demo"), std::string::npos) << help.out;
}

TEST_F(Package, InstalledCliProcessesTheInstalledExampleAsTheBuildDoes) {
    const std::string examples = installed("share/veltrax/examples/");
    auto process = [&](const std::string& program, const std::string& output) {
        return run(quote(program) + " process " + quote(examples + "cast1.txt") + " -o " + quote(output) + " --ctd " +
                   quote(examples + "cast1_ctd.csv") + " --temp ctd --saln ctd --water " +
                   quote(examples + "vxh_water.wcf") + " --scat baseline");
    };
    const std::string shipped = scratch_->path("shipped.dat"), built = scratch_->path("built.dat");
    ASSERT_EQ(process(installed("bin/veltrax-cli"), shipped).code, 0);
    ASSERT_EQ(process(VELTRAX_CLI, built).code, 0);
    const std::vector<std::string> lines = vxtest::read_lines(shipped);
    // Every sample, to the last: the data lines begin with the meter's time, as in the input.
    const std::vector<std::string> input = vxtest::read_lines(examples + "cast1.txt");
    ASSERT_GT(lines.size(), 21u + 100u);
    auto time_of = [](const std::string& line) { return line.substr(0, line.find('\t')); };
    EXPECT_EQ(time_of(lines.back()), time_of(input.back()));
    EXPECT_EQ(lines[3], "VXH file: " + examples + "cast1.txt");
    EXPECT_EQ(lines[15], "Scattering correction by baseline subtraction applied at 716.4 nm");
    EXPECT_EQ(vxtest::read_file(shipped), vxtest::read_file(built));
}

TEST_F(Package, ShippedProgramsCarryNoPathOfTheSourceTree) {
    // As bytes, and as the UTF-16 that QStringLiteral stores.
    const std::string source = VELTRAX_SOURCE_DIR;
    std::string utf16;
    for (char ch : source) utf16 += {ch, '\0'};
    for (const char* program : {"bin/veltrax", "bin/veltrax-cli"}) {
        const std::string binary = vxtest::read_file(installed(program));
        EXPECT_EQ(binary.find(source), std::string::npos) << program;
        EXPECT_EQ(binary.find(utf16), std::string::npos) << program;
    }
}

}  // namespace
