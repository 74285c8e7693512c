#pragma once
// The program's QApplication: an exception that no handler caught ends up in its general
// error handler, which shows the text and lets the program go on.

#include <QApplication>

#include <exception>

class VeltraxApplication : public QApplication {
    Q_OBJECT
public:
    VeltraxApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The general error handler: shows the text in a message box through the default Dialogs (on
// standard error when there are none).
void show_uncaught_error(const std::exception& e);
