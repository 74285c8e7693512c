// The acquisition questions: the factory calibration temperature and whether to go on saving.

#include <QLineEdit>
#include <QPushButton>

#include "acquisition_dialogs.h"
#include "shell_support.h"

namespace {

// Plays scripted answers into the two acquisition dialogs and checks how each ends. An action
// queued with answer_exec works the dialog's widgets while exec shows it, so it must itself bring
// the dialog to an end. The temperature dialog is run once per text, where a refused text shows a
// message and leaves the dialog open; the saving dialog is run once per button.
TEST_F(ShellTest, FactoryCalibrationDialogTakesOnlyAPlausibleNumber) {
    start();
    TF_FacCalQuery& q = *app->F_FacCalQuery;
    EXPECT_EQ(q.windowTitle(), "Who made that devfile, anyway?");
    EXPECT_TRUE(q.isHidden());
    struct Case {
        const char* text;
        int result;  // 0: stays open
        double value;
        const char* message = "Unable to parse value entered";
    };
    const Case cases[] = {
        {"", 0, 0},
        {"warm", 0, 0},
        {" -3e0 C", 0, 0},
        {"21.5", TF_FacCalQuery::entered, 21.5},
        {"21,5", TF_FacCalQuery::entered, 21.5},
        {" -3e0 ", TF_FacCalQuery::entered, -3.0},
        {"215", 0, 0, "215 is outside -5 to 45 °C. Type a temperature from -5 to 45 °C; a decimal comma or point."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for each case, so that 0 after a refusal shows that the refusal stored nothing,
        // and not a value from the case before.
        q.value = 0;
        dialogs.answer_exec([&](QDialog& d) {
            q.Edit1->setText(c.text);
            q.B_OK->click();
            if (c.result == 0) {
                EXPECT_TRUE(d.result() == 0);
                // A refused text has left the dialog open, so without this click exec would not
                // return.
                q.B_Cancel->click();
            }
        });
        if (c.result == 0) dialogs.answer_message(QMessageBox::Ok);
        const int result = dialogs.exec(q);
        EXPECT_EQ(result, c.result == 0 ? TF_FacCalQuery::cancelled : c.result);
        EXPECT_EQ(q.value, c.value);
        if (c.result == 0) {
            EXPECT_EQ(dialogs.messages().back().text, QString::fromUtf8(c.message));
            // The empty text has nothing to mark, so the second half accepts it.
            EXPECT_TRUE(q.Edit1->property("invalid").toBool() || q.Edit1->text().isEmpty());
            EXPECT_EQ(dialogs.messages().back().caption, "What number is that?");
        }
    }
}

TEST_F(ShellTest, ContinueSavingDialogAnswersWithItsTwoButtons) {
    start();
    TF_ContSaving& c = *app->F_ContSaving;
    EXPECT_EQ(c.windowTitle(), "Continue Saving?");
    dialogs.answer_exec([&](QDialog&) { c.B_ContinueSave->click(); });
    EXPECT_EQ(dialogs.exec(c), QDialog::Accepted);
    dialogs.answer_exec([&](QDialog&) { c.B_JustSave->click(); });
    EXPECT_EQ(dialogs.exec(c), QDialog::Rejected);
}

}  // namespace
