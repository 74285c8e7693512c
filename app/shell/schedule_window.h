#pragma once
// The schedule dialog F_Schedule: cuts a long acquisition into samples of a fixed length. The
// acquisition tick asks `due`; when it says yes, the tick saves the sample so far to two
// automatically named files (ScheduledSave) and forgets it (ClearAcquired).

#include <QDialog>
#include <QString>

#include <cstdint>
#include <ctime>
#include <functional>
#include <utility>

class Dialogs;
class NumberField;
class QComboBox;
class QShowEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class VXH_Data;
class parent_reader;
class reg;

class TF_Schedule : public QDialog {
    Q_OBJECT
public:
    explicit TF_Schedule(Dialogs& dialogs, QWidget* parent = nullptr);

    // The main window's settings, once they exist; not owned. Without them the folder is kept
    // only in the edit.
    void set_settings(reg* settings) { settings_ = settings; }

    bool scheduled = false;
    std::time_t next_time = 0;  // when the current sample ends
    std::int32_t period = 0;    // sample length, seconds
    // Every time the dialog reads (the due test's own argument aside) comes from here.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };

    // True when a save is due at `now`; next_time has then already moved on.
    bool due(std::time_t now);
    // The byte stream as "bin" and the processed text as "dat"; writer failures propagate.
    // Returns the two paths written. The names are made here, on the window's thread; each
    // file is written through on_worker when given (which runs the writing on a worker and
    // returns when it has ended), else here.
    using Worker = std::function<void(const std::function<void()>& write)>;
    std::pair<QString, QString> ScheduledSave(parent_reader& reader, VXH_Data& data_set, const Worker& on_worker = {});
    // Forgets what was read; acquisition goes on.
    static void ClearAcquired(parent_reader& reader, VXH_Data& data_set);
    // The save folder's file vx<model letter><serial>_<clock stamp>.<extension>; throws
    // vx::Error when the name would exceed 1023 characters.
    QString scheduled_name(const VXH_Data& data_set, const parent_reader& reader, const char* extension) const;

    QLineEdit* E_RunFor;
    QComboBox* PD_TimeUnits;
    QLineEdit* E_SaveDir;
    QPushButton* B_ChooseDir;
    QLabel* L_Set;
    QLabel* L_TimeStopped;
    QPushButton* B_SetSchedule;
    QPushButton* B_StopSchedule;
    QPushButton* B_Cancel;
    QTimer* Timer1;  // 1000 ms, on from creation

    static constexpr int max_name_length = 1023;

public Q_SLOTS:
    void FormActivate();
    void Timer1Timer();
    void A_ChooseDirExecute();
    void A_SetScheduleExecute();
    void A_StopScheduleExecute();
    // Closes the dialog; the length, units and folder are again what they were when it opened.
    void B_CancelClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void recompute(std::time_t now);
    bool in_hours() const;

    struct Shown {
        QString length;
        int units = 0;
        QString folder;
    };

    Dialogs& dialogs_;
    reg* settings_ = nullptr;
    NumberField* length_ = nullptr;
    Shown shown_;
};

// A calendar time as local time in the form of the C library's asctime, newline included
// ("Thu Mar  5 09:07:03 2026\n"), for any year.
QString asctime_text(std::time_t t);
