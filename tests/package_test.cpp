// The Debian packages as a user gets them: built by CPack (the test package.build, before these),
// both unpacked into a scratch root with dpkg -x, and their programs run from there.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The code stays -1 when the command could not be started or did not exit normally. The defaulted
// comparison lets a test check status and output in one EXPECT_EQ.
struct Outcome {
    int code = -1;
    std::string out;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Outcome;
// a failed comparison then shows readable text.
void PrintTo(const Outcome& r, std::ostream* os) { *os << "exit " << r.code << ", output \"" << r.out << "\""; }

// A shell command's exit status and standard output; standard error goes to the test's log.
Outcome run(const std::string& command) {
    Outcome r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    // Reading goes on to the end of the output before pclose(), so the command is not cut off
    // while still writing. Appending by length keeps zero bytes.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
    const int status = ::pclose(pipe);
    // For a pipeline, the shell's status is that of its last command.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Makes one shell word of any text. Nothing can be escaped inside single quotes, so a quote in the
// text closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// Strips only the end, where commands leave their newline; leading blanks stay.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Both packages are unpacked once for the suite, and the tests share the result through static
// members.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The architecture is part of each package's file name, so it has to be known before the
        // paths are built.
        arch_ = trimmed(run("dpkg --print-architecture").out);
        for (const char* name : {"veltrax", "veltrax-cli"})
            debs_[name] = std::string(VELTRAX_PACKAGE_DIR) + "/" + name + "_" VELTRAX_VERSION "_" + arch_ + ".deb";
        scratch_ = std::make_unique<vxtest::TempDir>();
        root_ = scratch_->path("root");
        unpacked_ = true;
        // Once one package is absent or fails to unpack, the short circuit leaves the rest alone
        // and the flag stays false. SetUp() turns that into a failure.
        for (const auto& [name, deb] : debs_)
            unpacked_ = unpacked_ && fs::is_regular_file(deb) && run("dpkg -x " + quote(deb) + " " + quote(root_)).code == 0;
    }
    // Releases the directory object when the suite ends instead of leaving it to static
    // destruction.
    static void TearDownTestSuite() { scratch_.reset(); }

    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running. The files are checked
        // before the flag, so a package that was not built is reported as such and not as a dpkg
        // failure.
        for (const auto& [name, deb] : debs_) ASSERT_TRUE(fs::is_regular_file(deb)) << deb << " was not built (see the test package.build)";
        ASSERT_TRUE(unpacked_) << "dpkg -x failed";
    }

    static std::string installed(const std::string& path) { return root_ + "/usr/" + path; }
    // An unknown package makes at() throw. The field name goes to the shell unquoted, so it must
    // be a plain word.
    static std::string field(const std::string& package, const std::string& name) {
        return trimmed(run("dpkg-deb -f " + quote(debs_.at(package)) + " " + name).out);
    }

    static inline std::string arch_, root_;
    static inline std::map<std::string, std::string> debs_;
    static inline bool unpacked_ = false;
    static inline std::unique_ptr<vxtest::TempDir> scratch_;
};

TEST_F(Package, ControlNamesEachPackageItsVersionAndItsRuntimeLibraries) {
    for (const char* package : {"veltrax", "veltrax-cli"}) {
        EXPECT_EQ(field(package, "Package"), package);
        EXPECT_EQ(field(package, "Version"), VELTRAX_VERSION);
        EXPECT_EQ(field(package, "Architecture"), arch_);
        EXPECT_EQ(field(package, "Section"), "science");
        EXPECT_EQ(field(package, "Source"), "veltrax");
    }
    // The Debian packages of the libraries each program links, as dpkg-shlibdeps found them,
    // with their versions; netCDF and HDF5 among them, which write the NetCDF files.
    struct Case {
        const char* package;
        // Entries of needs are looked for anywhere in the Depends field, so most carry the opening
        // of a version relation to require one. Entries of never are compared with the start of
        // each package name.
        std::vector<std::string> needs, never;
    };
    const Case cases[] = {
        {"veltrax-cli",
         {"libc6 (>= ", "libstdc++6 (>= ", "libqt6core6 (>= ", "libqt6serialport6 (>= ", "libnetcdf19 (>= ", "libhdf5-"},
         // A server that only needs the command line gets no graphical stack.
         {"libqt6widgets6", "libqt6gui6", "libqcustomplot", "libqt6svg6", "veltrax"}},
        {"veltrax",
         {"veltrax-cli (= " VELTRAX_VERSION ")", "libqt6widgets6 (>= ", "libqcustomplot", "libqt6serialport6 (>= ",
          "libnetcdf19 (>= "},
         {}},
    };
    for (const Case& c : cases) {
        const std::string depends = field(c.package, "Depends");
        for (const std::string& library : c.needs)
            EXPECT_NE(depends.find(library), std::string::npos) << c.package << ": " << library << " missing from " << depends;
        std::vector<std::string> names;
        // A name counts only at the start of the field or after a comma and blank, so the version
        // in brackets is not taken for one: "libc6 (>= 2), libnetcdf19 (>= 4)" gives libc6 and
        // libnetcdf19.
        const std::regex package_name("(^|, )([a-z0-9.+-]+)");
        for (std::sregex_iterator i(depends.begin(), depends.end(), package_name), end; i != end; ++i)
            names.push_back((*i)[2]);
        // rfind() at position 0 is a prefix test, so libqt6gui6 also bars a longer name such as
        // libqt6gui6t64, and veltrax keeps the command line package from depending on the
        // graphical one.
        for (const std::string& unwanted : c.never)
            for (const std::string& name : names)
                EXPECT_NE(name.rfind(unwanted, 0), 0u) << c.package << " depends on " << name;
    }
}

TEST_F(Package, LintianFindsNoErrorOrWarning) {
    for (const auto& [name, deb] : debs_) {
        // With --fail-on none, findings leave the exit status at 0, so another status means that
        // the check itself did not work. Joining standard error to the output puts the reason in
        // the failure message.
        const Outcome r = run("lintian --fail-on none " + quote(deb) + " 2>&1");
        EXPECT_EQ(r.code, 0) << "lintian could not check " << deb << ": " << r.out;
        std::string problems;
        std::istringstream lines(r.out);
        // Errors and warnings are gathered first, so one failure shows them together; lines of
        // other kinds are passed over.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) problems += line + "\n";
        EXPECT_EQ(problems, "") << name;
    }
}

TEST_F(Package, InstallsEveryFileInItsPlace) {
    for (const char* path :
         {"bin/veltrax", "bin/veltrax-cli", "share/applications/veltrax.desktop",
          "share/icons/hicolor/scalable/apps/veltrax.svg", "share/man/man1/veltrax.1.gz", "share/man/man1/veltrax-cli.1.gz",
          "share/doc/veltrax/copyright", "share/doc/veltrax/changelog.gz", "share/doc/veltrax/README.md",
          "share/doc/veltrax-cli/copyright", "share/doc/veltrax-cli/changelog.gz", "share/doc/veltrax-cli/README.md",
          "share/bash-completion/completions/veltrax-cli"})
        EXPECT_TRUE(fs::is_regular_file(installed(path))) << path;
    // The bit for others is the one that lets users outside the file's owner and group run the
    // program.
    for (const char* program : {"bin/veltrax", "bin/veltrax-cli"})
        EXPECT_NE(fs::status(installed(program)).permissions() & fs::perms::others_exec, fs::perms::none) << program;

    // Every example, as in the source tree; the documentation folder links to them.
    const fs::path examples = installed("share/veltrax/examples");
    int count = 0;
    // The walk is over the source folder, so an example added there but left out of the package
    // fails here.
    for (const auto& source : fs::directory_iterator(VELTRAX_SOURCE_DIR "/examples")) {
        const fs::path copy = examples / source.path().filename();
        ASSERT_TRUE(fs::is_regular_file(copy)) << copy;
        EXPECT_EQ(vxtest::read_file(copy.string()), vxtest::read_file(source.path().string())) << copy;
        ++count;
    }
    // A nearly empty source folder would let the loop pass with little checked; this minimum
    // prevents that.
    EXPECT_GE(count, 8);
    const fs::path doc_examples = installed("share/doc/veltrax-cli/examples");
    ASSERT_TRUE(fs::is_symlink(doc_examples));
    // canonical() follows the link. An absolute target would lead out of the scratch root into the
    // system's own /usr, so equality also requires a relative link.
    EXPECT_EQ(fs::canonical(doc_examples), fs::canonical(examples));
}

TEST_F(Package, CopyrightAndChangelogAreDebiansFormats) {
    for (const char* package : {"veltrax", "veltrax-cli"}) {
        const std::string doc = "share/doc/" + std::string(package) + "/";
        const std::string copyright = vxtest::read_file(installed(doc + "copyright"));
        // Position 0 matters: the format line has to open the file.
        EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
        // Holders and years for every file, and the coefficient table's own paragraph with its source.
        EXPECT_TRUE(std::regex_search(copyright, std::regex("\nFiles: \\*\nCopyright: 20[0-9]{2}-20[0-9]{2} [^\n]+\nLicense: GPL-3.0\\+\n")))
            << copyright;
        // The leading newline ties the match to the start of a line, so a mention within other
        // text does not count.
        EXPECT_NE(copyright.find("\nFiles: resources/ts_table.csv\n"), std::string::npos);
        EXPECT_NE(copyright.find("Sullivan et al. (2006)"), std::string::npos);
        EXPECT_NE(copyright.find("\nLicense: GPL-3.0+\n This program is free software"), std::string::npos);
        // The changelog names this version first, as dpkg-parsechangelog reads it.
        const Outcome changelog = run("gzip -dc " + quote(installed(doc + "changelog.gz")) +
                                      " | dpkg-parsechangelog -l- -SVersion");
        // The status is that of dpkg-parsechangelog, the last in the pipe, and the expected output
        // includes its newline.
        EXPECT_EQ(changelog, (Outcome{0, VELTRAX_VERSION "\n"})) << package;
    }
}

TEST_F(Package, DesktopEntryIsValidAndStartsTheProgramFromTheScienceMenu) {
    const std::string entry = installed("share/applications/veltrax.desktop");
    EXPECT_EQ(run("desktop-file-validate " + quote(entry)).code, 0);
    const std::string text = vxtest::read_file(entry);
    // The newlines on both sides make this a match of the whole line, so an Exec with arguments
    // would fail.
    EXPECT_NE(text.find("\nExec=veltrax\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=veltrax\n"), std::string::npos) << text;
    // Science may stand anywhere in the list: both "Categories=Science;" and
    // "Categories=Education;Science;" match.
    EXPECT_TRUE(std::regex_search(text, std::regex("\nCategories=([^\n]*;)?Science;"))) << text;
    const std::string icon = vxtest::read_file(installed("share/icons/hicolor/scalable/apps/veltrax.svg"));
    EXPECT_NE(icon.find("<svg"), std::string::npos);
}

TEST_F(Package, ManPagesDescribeBothProgramsAndEveryCommand) {
    // Gives the roff source, not the page as shown, so the searches below use roff's own requests
    // and escapes.
    auto page = [](const std::string& name) {
        return run("gzip -dc " + quote(installed("share/man/man1/" + name + ".1.gz"))).out;
    };
    const std::string gui = page("veltrax"), cli = page("veltrax-cli");
    EXPECT_NE(gui.find(".TH VELTRAX \"1\""), std::string::npos);
    // The page writes its hyphens as \-, so --demo has to be searched for in that form.
    EXPECT_NE(gui.find("\\-\\-demo"), std::string::npos);
    EXPECT_NE(gui.find("veltrax " VELTRAX_VERSION), std::string::npos);
    EXPECT_NE(cli.find(".TH VELTRAX-CLI \"1\""), std::string::npos);
    EXPECT_NE(cli.find("veltrax-cli " VELTRAX_VERSION), std::string::npos);
    EXPECT_NE(gui.find("dialout"), std::string::npos);

    // The sections a man page has, in order.
    for (const std::string* text : {&gui, &cli}) {
        // Each search starts where the last section was found, so a section out of order counts as
        // missing. After a miss the position stays put, and the later sections are still checked.
        std::size_t at = 0;
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES",
                                    "SEE ALSO"}) {
            const std::size_t found = text->find("\n.SH " + std::string(section) + "\n", at);
            EXPECT_NE(found, std::string::npos) << section;
            if (found != std::string::npos) at = found;
        }
    }

    // Each command the program lists has a section of its own, and every option each command
    // takes is described.
    const std::string help = run(quote(VELTRAX_CLI) + " --help").out;
    // Cutting off what comes before the heading keeps other indented lines of the help from being
    // read as commands. Without the heading, find() gives npos and substr() throws, which fails
    // the test.
    const std::string listing = help.substr(help.find("Subcommands:"));
    // A command is indented by exactly two blanks, so deeper continuation lines do not match. An
    // option must follow a blank, a comma or the start, so "-o,--output" gives --output.
    const std::regex command("\n  ([a-z][a-z0-9-]*)"), option("(^|[ ,])(--[a-z][a-z0-9-]*)");
    // Puts an option into the form the page source uses: --scat-wl becomes \-\-scat\-wl.
    auto roff = [](std::string o) {
        std::string r;
        for (char ch : o) r += ch == '-' ? std::string("\\-") : std::string(1, ch);
        return r;
    };
    int commands = 0;
    // The default-constructed iterator marks the end of any match sequence, so the inner loop over
    // the options uses the same one.
    for (std::sregex_iterator i(listing.begin(), listing.end(), command), end; i != end; ++i, ++commands) {
        const std::string name = (*i)[1];
        EXPECT_NE(cli.find(".SS " + name + "\n"), std::string::npos) << name;
        const std::string options = run(quote(VELTRAX_CLI) + " " + name + " --help").out;
        for (std::sregex_iterator o(options.begin(), options.end(), option); o != end; ++o)
            EXPECT_NE(cli.find(roff((*o)[2])), std::string::npos)
                << name << " " << (*o)[2] << " is not in the man page: describe it in packaging/veltrax-cli.1.in";
    }
    // If the help's layout changed and the pattern matched nothing, the loop would check nothing;
    // this count makes that a failure.
    EXPECT_GE(commands, 8);

    // Set at 80 columns, as man shows them, no line is wider.
    for (const char* name : {"veltrax", "veltrax-cli"}) {
        // col -b removes the backspace overstrikes man may use for bold and underline, which would
        // otherwise count as columns.
        const Outcome shown = run("MANWIDTH=80 MAN_KEEP_FORMATTING=0 man -l " +
                                  quote(installed("share/man/man1/" + std::string(name) + ".1.gz")) + " 2>&1 | col -b");
        EXPECT_EQ(shown.code, 0) << shown.out;
        // The status above belongs to col, so it is the length that shows man really set a page.
        EXPECT_GT(shown.out.size(), 1000u) << name;
        std::istringstream lines(shown.out);
        for (std::string line; std::getline(lines, line);) {
            std::size_t columns = 0;  // characters, not bytes
            // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: the
            // degree sign, C2 B0, is two bytes but one column.
            for (unsigned char ch : line) columns += (ch & 0xC0) != 0x80;
            EXPECT_LE(columns, 80u) << name << ": " << line;
        }
    }
}

TEST_F(Package, BashCompletesCommandsAndTheirOptions) {
    // The installed completion, in a bash with the system's completion functions, as a login
    // shell has them; the program is the installed one.
    auto complete = [&](const std::string& line) {
        // Sets by hand what bash sets on Tab, then calls the completion function with the command,
        // the current word and the one before. read drops a trailing blank, so an empty word is
        // added for it: "veltrax-cli process x.txt --scat " gives five words, with COMP_CWORD 4
        // and --scat as the previous word. The count guard stops printf from printing a blank line
        // when nothing matches, and sort makes the order fixed.
        const std::string script = "source /usr/share/bash-completion/bash_completion; source " +
                                   quote(installed("share/bash-completion/completions/veltrax-cli")) +
                                   "; PATH=" + quote(installed("bin")) + ":$PATH; COMP_LINE=" + quote(line) +
                                   "; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<<\"$COMP_LINE\"; " +
                                   "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); " +
                                   "_veltrax_cli veltrax-cli \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"; " +
                                   "((${#COMPREPLY[@]})) && printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
        // popen() runs sh, while arrays and <<< belong to bash, so the script is handed to bash as
        // one quoted argument.
        return run("bash -c " + quote(script)).out;
    };
    EXPECT_EQ(complete("veltrax-cli pro"), "process\n");
    EXPECT_EQ(complete("veltrax-cli si"), "simulate\n");
    EXPECT_EQ(complete("veltrax-cli process --scat-"), "--scat-fraction\n--scat-wl\n");
    EXPECT_EQ(complete("veltrax-cli process x.txt --scat "), "baseline\nfraction\nproportional\n");
    EXPECT_EQ(complete("veltrax-cli generate --model "), "vxh\nvxn\n");
    // Options are the command's own: simulate has --pty, process has not.
    EXPECT_EQ(complete("veltrax-cli simulate --pt"), "--pty\n");
    EXPECT_EQ(complete("veltrax-cli process --pt"), "");
    // And those of every command.
    EXPECT_EQ(complete("veltrax-cli replay --for"), "--force\n");
    EXPECT_EQ(complete("veltrax-cli --qu"), "--quiet\n");
}

TEST_F(Package, InstalledProgramsAnswerTheirVersionWithoutADisplay) {
    // QT_QPA_PLATFORM is removed too, so a platform chosen for the test run, such as offscreen,
    // cannot stand in for the missing display.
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
    // Both runs read the same installed input with the same options; only the program and the
    // output path differ. The result records the input's path, so different inputs would make the
    // files unequal.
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
    // A line without a tab is returned whole, since substr() to npos takes everything.
    auto time_of = [](const std::string& line) { return line.substr(0, line.find('\t')); };
    EXPECT_EQ(time_of(lines.back()), time_of(input.back()));
    EXPECT_EQ(lines[3], "VXH file: " + examples + "cast1.txt");
    EXPECT_EQ(lines[15], "Scattering correction by baseline subtraction applied at 716.4 nm");
    // The two outputs have different names yet must match byte for byte, so a result may not
    // contain its own file name.
    EXPECT_EQ(vxtest::read_file(shipped), vxtest::read_file(built));
}

TEST_F(Package, ShippedProgramsCarryNoPathOfTheSourceTree) {
    // As bytes, and as the UTF-16 that QStringLiteral stores.
    const std::string source = VELTRAX_SOURCE_DIR;
    std::string utf16;
    // Little-endian UTF-16 stores an ASCII character as its byte and a zero: "/a" becomes 2F 00 61
    // 00.
    for (char ch : source) utf16 += {ch, '\0'};
    for (const char* program : {"bin/veltrax", "bin/veltrax-cli"}) {
        const std::string binary = vxtest::read_file(installed(program));
        EXPECT_EQ(binary.find(source), std::string::npos) << program;
        // std::string carries its length, so the search runs through the zero bytes in both the
        // binary and the pattern.
        EXPECT_EQ(binary.find(utf16), std::string::npos) << program;
    }
}

}  // namespace
