// The desktop program's command line, and where it finds its examples.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <filesystem>

#include "composition_root.h"
#include "test_support.h"

namespace {

TEST(StartOptions, OnlyHelpOrVersionAnswersWithoutTheDisplay) {
    // The first argument is the program's name. A known option beside --version does no harm, but
    // an unknown one turns the answer to false even when --version follows.
    const struct {
        QStringList arguments;
        bool text_only;
    } cases[] = {
        {{"veltrax", "--version"}, true},
        {{"veltrax", "-v"}, true},
        {{"veltrax", "--help"}, true},
        {{"veltrax", "-h"}, true},
        {{"veltrax", "--demo", "--version"}, true},
        {{"veltrax"}, false},
        {{"veltrax", "--demo", "--schedule"}, false},
        // Qt's own options, and a mistake, are the display application's to answer.
        {{"veltrax", "--help-all"}, false},
        {{"veltrax", "-platform", "offscreen", "--version"}, false},
        {{"veltrax", "--bogus", "--version"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(only_asks_for_text(c.arguments), c.text_only) << c.arguments.join(' ').toStdString();
}

TEST(FindExample, LooksBesideTheProgramThenInItsDataFolder) {
    vxtest::TempDir dir;
    const QString program = QString::fromStdString(dir.path("bin"));
    const std::string beside = "bin/examples/";
    const std::string data = "bin/" VELTRAX_DATA_FROM_PROGRAM "/examples/";
    // The folders exist before the first search, so the empty answer below comes from the missing
    // file and not from a missing folder.
    for (const std::string& folder : {std::string("bin"), beside, data})
        std::filesystem::create_directories(dir.path(folder));
    auto found = [&](const char* name) { return find_example(name, program).toStdString(); };
    // The data folder is given relative to the program's, so both sides are brought to one
    // spelling before they are compared.
    auto clean = [](const std::string& path) { return QDir::cleanPath(QString::fromStdString(path)).toStdString(); };

    EXPECT_EQ(found("vxh_meter.dev"), "") << "no examples anywhere";
    // The copy in the data folder is written first and stays there, so the later answer shows
    // precedence and not just the single file present.
    const std::string installed = dir.write(data + "vxh_meter.dev", "x");
    EXPECT_EQ(found("vxh_meter.dev"), clean(installed));
    const std::string portable = dir.write(beside + "vxh_meter.dev", "x");
    EXPECT_EQ(found("vxh_meter.dev"), clean(portable)) << "beside the program comes first";
    EXPECT_EQ(found("vxn_meter.dev"), "") << "a name that is in neither";
    std::filesystem::create_directories(dir.path(data + "cast1.txt"));
    EXPECT_EQ(found("cast1.txt"), "") << "a folder is no example";
}

TEST(FindExample, ADeveloperBuildFindsTheExamplesOfItsSourceTree) {
    // The test program sits in the build tree as the programs do.
    const QFileInfo found(find_example("vxh_meter.dev"));
    // canonicalFilePath is empty for a missing file, so without this check two missing files would
    // compare equal.
    ASSERT_TRUE(found.isFile());
    EXPECT_EQ(found.canonicalFilePath(), QFileInfo(VELTRAX_SOURCE_DIR "/examples/vxh_meter.dev").canonicalFilePath());
}

}  // namespace
