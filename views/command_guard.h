#pragma once
// Where a command of the program runs, its errors are caught: the text is shown through the
// dialogs and the program goes on, with whatever the command finished before it failed. Nothing
// is caught in the event loop itself: Qt is built without exceptions, and an error crossing it
// leaks what Qt allocated for the event.

#include <exception>
#include <utility>

class Dialogs;

namespace vx::views {

// Shows the error's text in a message box through dialogs, or through the default dialogs when
// null; on standard error when there are none.
void show_error(const std::exception& error, Dialogs* dialogs = nullptr);

// Runs command; true when it ended without an error.
template <class Command>
bool run_command(Command&& command, Dialogs* dialogs = nullptr) {
    try {
        std::forward<Command>(command)();
        return true;
    } catch (const std::exception& e) {
        show_error(e, dialogs);
        return false;
    }
}

// A slot that runs a handler taking no arguments through run_command.
template <class Command>
auto guarded(Command command, Dialogs* dialogs = nullptr) {
    return [command = std::move(command), dialogs] { run_command(command, dialogs); };
}

// A slot that runs object->handler(arguments of the signal) through run_command.
template <class Object, class Class, class... Args>
auto guarded(Object* object, void (Class::*handler)(Args...), Dialogs* dialogs = nullptr) {
    return [object, handler, dialogs](Args... args) {
        run_command([&] { (object->*handler)(args...); }, dialogs);
    };
}

}  // namespace vx::views
