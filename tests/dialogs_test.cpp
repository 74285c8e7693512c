#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>
#include <string>

#include "qt_dialogs.h"
#include "scripted_dialogs.h"
#include "settings.h"
#include "test_support.h"

namespace {

// Collects what the scripted dialogs report, so the reports themselves can be checked.
struct Failures {
    QStringList texts;
    // The callback points back at this object, so a Failures must outlive the ScriptedDialogs
    // using it, which may still report from its destructor. Declaring it first ensures that.
    std::function<void(const QString&)> sink() {
        return [this](const QString& t) { texts << t; };
    }
};

TEST(ScriptedDialogs, AnswersInOrderAndRecordsWhatWasShown) {
    Failures failures;
    ScriptedDialogs d(failures.sink());
    // Answers are used in the order queued, and each must match the kind of dialog then asked for.
    d.answer_message(QMessageBox::Cancel)
        .answer_open(QStringLiteral("/data/cast1.txt"))
        .answer_save(std::nullopt)
        .answer_folder(QStringLiteral("/data"))
        .answer_exec(QDialog::Accepted);

    EXPECT_EQ(d.message("Device timed out.  Continue waiting?", "No data yet...",
                        QMessageBox::Ok | QMessageBox::Cancel),
              QMessageBox::Cancel);
    EXPECT_EQ(d.open_file("Open CTD file", "All Files (*)"), QStringLiteral("/data/cast1.txt"));
    EXPECT_EQ(d.save_file("Save", "All Files (*)", "cast1.dat"), std::nullopt);
    EXPECT_EQ(d.choose_folder("Select Directory"), QStringLiteral("/data"));
    QDialog dialog;
    dialog.setWindowTitle("About");
    bool accepted = false;
    // A scripted result must also finish the dialog as a user would, so that code listening to its
    // signals runs.
    QObject::connect(&dialog, &QDialog::accepted, [&] { accepted = true; });
    EXPECT_EQ(d.exec(dialog), QDialog::Accepted);
    EXPECT_TRUE(accepted);

    ASSERT_EQ(d.shown().size(), 5u);
    // For a save dialog the detail is the proposed file name; for exec the text is the window
    // title.
    EXPECT_EQ(d.shown()[2].detail, QStringLiteral("cast1.dat"));
    EXPECT_EQ(d.shown()[4].text, QStringLiteral("About"));
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(d.messages()[0].text, QStringLiteral("Device timed out.  Continue waiting?"));
    EXPECT_EQ(d.messages()[0].caption, QStringLiteral("No data yet..."));
    EXPECT_EQ(d.pending(), 0u);
    EXPECT_TRUE(failures.texts.isEmpty()) << failures.texts.join('\n').toStdString();
}

TEST(ScriptedDialogs, ReportsEveryDialogThatWasNotScripted) {
    Failures failures;
    {
        // The inner scope ends the script before the checks, because an unused answer is reported
        // only on destruction.
        ScriptedDialogs d(failures.sink());
        // Nothing scripted: the box is reported and answered with no button.
        EXPECT_EQ(d.message("Invalid device file", "Unable to parse device file"), QMessageBox::NoButton);
        // The wrong kind: a message box where a save dialog was expected.
        d.answer_save(QStringLiteral("/tmp/x"));
        EXPECT_EQ(d.message("Serial number mismatch", "Caption"), QMessageBox::NoButton);
        // A button the box does not offer.
        d.answer_message(QMessageBox::Cancel);
        EXPECT_EQ(d.message("OK only", "Caption", QMessageBox::Ok), QMessageBox::NoButton);
        // One answer left over, reported when the script ends.
        d.answer_open(std::nullopt);
    }
    ASSERT_EQ(failures.texts.size(), 4) << failures.texts.join('\n').toStdString();
    EXPECT_TRUE(failures.texts[0].contains("Invalid device file"));
    // The report names both the dialog shown and the kind that was scripted.
    EXPECT_TRUE(failures.texts[1].contains("Serial number mismatch") && failures.texts[1].contains("save dialog"));
    EXPECT_TRUE(failures.texts[2].contains("OK only"));
    EXPECT_TRUE(failures.texts[3].contains("never used"));
}

TEST(ScriptedDialogs, ActDrivesTheDialogLikeAUser) {
    Failures failures;
    ScriptedDialogs d(failures.sink());
    QDialog dialog;
    auto* ok = new QPushButton("OK", &dialog);
    // A result other than Accepted or Rejected shows that exec hands back the dialog's own code
    // unchanged.
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&] { dialog.done(-998); });
    d.answer_exec([](QDialog& shown) { shown.findChild<QPushButton*>()->click(); });
    EXPECT_EQ(d.exec(dialog), -998);
    EXPECT_TRUE(failures.texts.isEmpty());
}

// Acts on the next modal dialog of that type once it is open: the real dialogs run their own
// event loop, in which this timer fires. act returns false to be called again at the next tick.
template <class Dialog>
void when_modal(std::function<bool(Dialog*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* w = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (w && w->isVisible() && act(w)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// Chooses the file in the next file dialog and accepts it. A file dialog leaves its name field
// alone while the field has the focus, as it has once the dialog is up, so the focus goes first.
void when_file_dialog_choose(const QString& file) {
    when_modal<QFileDialog>([file](QFileDialog* fd) {
        if (QWidget* focused = fd->focusWidget()) focused->clearFocus();
        fd->selectFile(file);
        if (fd->selectedFiles() != QStringList{file}) return false;
        static_cast<QDialog*>(fd)->accept();
        return true;
    });
}

TEST(QtDialogs, RealBoxesRunTheirOwnLoopAndFileDialogsRememberTheFolder) {
    vxtest::TempDir dir;
    QSettings store(QString::fromStdString(dir.path("v.ini")), QSettings::IniFormat);
    reg settings(&store);
    QtDialogs d;
    d.set_folder_memory(folder_memory(settings));

    when_modal<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Caption"));
        box->button(QMessageBox::Cancel)->click();
        return true;
    });
    EXPECT_EQ(d.message("Continue?", "Caption", QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question),
              QMessageBox::Cancel);
    // Enter presses the default button asked for.
    when_modal<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        QTest::keyClick(box, Qt::Key_Return);
        return true;
    });
    EXPECT_EQ(d.message("Merge anyway?", "Caption", QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning,
                        QMessageBox::No),
              QMessageBox::No);

    const QString file = QString::fromStdString(dir.write("cast1.txt", "x"));
    when_file_dialog_choose(file);
    EXPECT_EQ(d.open_file("Open", "All Files (*)"), file);
    EXPECT_EQ(QDir(QString::fromStdString(settings.last_dir)), QDir(QString::fromStdString(dir.path(""))));
    EXPECT_EQ(QDir(store.value("last_dir").toString()), QDir(QString::fromStdString(dir.path(""))));

    when_modal<QFileDialog>([](QFileDialog* fd) {
        static_cast<QDialog*>(fd)->reject();
        return true;
    });
    EXPECT_EQ(d.save_file("Save", "All Files (*)", "cast1.dat"), std::nullopt);
}

// The save dialog asks once before it returns a name that exists, and says the user agreed, so
// that no caller asks again; a new name was agreed to nothing.
TEST(QtDialogs, TheSaveDialogSaysWhetherTheUserAgreedToReplace) {
    vxtest::TempDir dir;
    QtDialogs d;
    const QString existing = QString::fromStdString(dir.write("run.dat", "a finished recording"));
    const QString fresh = QString::fromStdString(dir.path("new.dat"));
    for (const QString& file : {existing, fresh}) {
        SCOPED_TRACE(file.toStdString());
        QStringList asked;
        when_modal<QMessageBox>([&](QMessageBox* box) {
            asked << box->text();
            box->button(box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok)->click();
            return true;
        });
        when_file_dialog_choose(file);
        const std::optional<SaveChoice> chosen = d.choose_save("Save", "All Files (*)", file);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->path, file);
        const bool exists = file == existing;
        EXPECT_EQ(chosen->replace_agreed, exists);
        if (exists) {
            ASSERT_EQ(asked.size(), 1);
            EXPECT_TRUE(asked[0].contains("run.dat")) << asked[0].toStdString();
        } else {
            // Nothing asked: the box's act is still waiting, and takes the next box instead.
            EXPECT_TRUE(asked.isEmpty());
            d.message("done", "Caption");
            EXPECT_EQ(asked, QStringList{"done"});
        }
    }
}

// A scripted save answered with a name that exists stands for the real dialog's question and the
// user's yes; a file made under the name after the dialog closed was agreed to nothing.
TEST(ScriptedDialogs, ASaveOntoAFileThatExistsWasAskedAndAgreed) {
    vxtest::TempDir dir;
    Failures failures;
    ScriptedDialogs d(failures.sink());
    const QString existing = QString::fromStdString(dir.write("run.dat", "x"));
    const QString later = QString::fromStdString(dir.path("later.dat"));
    d.answer_save(existing).answer_save(QString::fromStdString(dir.path("new.dat"))).answer_save_then(later, [&] {
        std::ofstream(later.toStdString()) << "made after";
    });
    const auto a = d.choose_save("Save", "All Files (*)"), b = d.choose_save("Save", "All Files (*)"),
               c = d.choose_save("Save", "All Files (*)");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->replace_agreed);
    EXPECT_FALSE(b->replace_agreed);
    EXPECT_FALSE(c->replace_agreed);
    EXPECT_TRUE(QFileInfo::exists(later));
    ASSERT_EQ(d.shown().size(), 3u);
    EXPECT_TRUE(d.shown()[0].replace_asked);
    EXPECT_FALSE(d.shown()[1].replace_asked);
    EXPECT_FALSE(d.shown()[2].replace_asked);
    EXPECT_TRUE(failures.texts.isEmpty()) << failures.texts.join('\n').toStdString();
}

// A save dialog starts in the folder the user last chose a file in, with the proposed name,
// even when that name was derived from a file in another folder.
TEST(QtDialogs, SaveDialogsStartInTheFolderLastUsed) {
    vxtest::TempDir dir;
    QSettings store(QString::fromStdString(dir.path("v.ini")), QSettings::IniFormat);
    reg settings(&store);
    QtDialogs d;
    d.set_folder_memory(folder_memory(settings));
    const QString data_folder = QString::fromStdString(dir.path("cruise"));
    const QString results = QString::fromStdString(dir.path("results"));
    QDir().mkpath(data_folder);
    QDir().mkpath(results);
    const QString proposed = data_folder + "/cast1_corrected.dat";
    // Nothing remembered yet: the proposed folder.
    EXPECT_EQ(d.save_start(proposed), proposed);

    const QString saved = results + "/first.dat";
    when_file_dialog_choose(saved);
    ASSERT_EQ(d.save_file("Save", "All Files (*)", data_folder + "/first.dat"), saved);

    QString started_in, started_with;
    when_modal<QFileDialog>([&](QFileDialog* fd) {
        started_in = fd->directory().absolutePath();
        started_with = fd->selectedFiles().value(0);
        static_cast<QDialog*>(fd)->reject();
        return true;
    });
    EXPECT_EQ(d.save_file("Save", "All Files (*)", proposed), std::nullopt);
    EXPECT_EQ(QDir(started_in), QDir(results));
    EXPECT_EQ(QFileInfo(started_with).fileName(), "cast1_corrected.dat");
    EXPECT_EQ(d.save_start("vxh_291_20240101120000.dat"), results + "/vxh_291_20240101120000.dat");
    // A folder that is gone falls back to the one proposed.
    QDir(results).removeRecursively();
    EXPECT_EQ(d.save_start(proposed), proposed);
}

// Pipe filters alternate label and pattern. The pattern replaces one already in the label, so
// "Device Files (*.dev)" with *.DEV becomes "Device Files (*.DEV)". Semicolons between patterns
// turn into spaces, and ";;" separates the filters.
TEST(Dialogs, PipeFiltersBecomeQtFilters) {
    const std::pair<const char*, const char*> cases[] = {
        {"All Files (*.*)|*.*", "All Files (*.*)"},
        {"Device Files (*.dev)|*.DEV|All Files|*.*", "Device Files (*.DEV);;All Files (*.*)"},
        {"Text|*.txt;*.dat", "Text (*.txt *.dat)"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(qt_filter(in), QString(out)) << in;
}

}  // namespace
