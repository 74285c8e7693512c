// The serial ports of this computer as port numbers: the pure numbering, and the list on the
// acquisition tab with ports a test gives.

#include <QComboBox>
#include <QLineEdit>

#include <filesystem>

#include "port_choices.h"
#include "realtime_frame.h"
#include "shell_support.h"

namespace {

// Checks how serial ports get their numbers and how the acquisition tab offers them. The first
// test runs a table of these cases through port_choices alone, with no window. The others drive
// the main window: one swaps in its own port list through list_ports and follows a choice from the
// box to the number field, the settings store and the Serial port map, and the last starts on a
// device that does not exist. Entries the window tests put in the port map are undone through
// Serial.
struct NumberingCase {
    const char* name;
    std::vector<Serial::SystemPort> present;
    // Number to device; the device may be absent, as /dev/gone is, or lack its folder, as ttyACM0
    // does.
    std::map<std::int32_t, std::string> mapped;
    std::vector<std::pair<std::int32_t, std::string>> numbers;  // in order
    std::vector<std::int32_t> new_mappings;
};

// A stored mapping wins over a default, and defaults win over free numbers. In the fourth case
// ttyUSB0 and ttyUSB1 hold 1 and 2, and 3 stays reserved for the absent /dev/gone, so ttyS4 gets
// 4.
TEST(PortChoices, PortsKeepTheirNumbersAndNewOnesTakeAFreeOne) {
    const NumberingCase cases[] = {
        {"defaults_and_one_new",
         {{"/dev/ttyUSB0", "FT232R USB UART"}, {"/dev/ttyACM0", "Meter"}, {"/dev/ttyUSB2", ""}},
         {},
         {{1, "/dev/ttyUSB0"}, {2, "/dev/ttyACM0"}, {3, "/dev/ttyUSB2"}},
         {2}},
        {"a_mapping_keeps_its_number_and_moves_the_default_away",
         {{"/dev/ttyUSB0", ""}, {"/dev/ttyACM0", ""}},
         {{1, "/dev/ttyACM0"}},
         {{1, "/dev/ttyACM0"}, {2, "/dev/ttyUSB0"}},
         {2}},
        {"a_bare_name_means_the_device_under_dev",
         {{"/dev/ttyACM0", ""}},
         {{5, "ttyACM0"}},
         {{5, "/dev/ttyACM0"}},
         {}},
        {"a_new_number_skips_the_defaults_of_present_ports",
         {{"/dev/ttyS4", ""}, {"/dev/ttyUSB0", ""}, {"/dev/ttyUSB1", ""}},
         {{3, "/dev/gone"}},
         {{1, "/dev/ttyUSB0"}, {2, "/dev/ttyUSB1"}, {4, "/dev/ttyS4"}},
         {4}},
        {"nothing_present", {}, {{3, "/dev/gone"}}, {}, {}},
    };
    for (const NumberingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PortChoice> got = port_choices(c.present, c.mapped);
        std::vector<std::pair<std::int32_t, std::string>> numbers;
        std::vector<std::int32_t> fresh;
        for (const PortChoice& p : got) {
            numbers.emplace_back(p.number, p.device);
            if (p.new_mapping) fresh.push_back(p.number);
        }
        // Order counts here: the second case lists ttyUSB0 first but expects ttyACM0 first,
        // because it has number 1.
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(fresh, c.new_mappings);
    }
    EXPECT_EQ(port_choice_text({3, "/dev/ttyUSB2", "FT232R USB UART", false}), "COM3: /dev/ttyUSB2 (FT232R USB UART)");
    EXPECT_EQ(port_choice_text({3, "COM3", "USB Serial Port", false}), "COM3 (USB Serial Port)");
    EXPECT_EQ(port_choice_text({7, "/dev/ttyACM0", "", false}), "COM7: /dev/ttyACM0");
}

TEST_F(ShellTest, ThePortListOffersThisComputersPortsAndKeepsTheChoice) {
    start();
    std::vector<Serial::SystemPort> ports = {{"/dev/ttyUSB0", "FT232R USB UART"}};
    // The lambda captures by reference, so a port added to the vector later is found the next time
    // the list opens.
    main->list_ports = [&] { return ports; };
    PortBox* box = main->Fr_RealTime1->PD_Ports;
    box->showPopup();  // found afresh as it opens
    box->hidePopup();
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), "Simulated meter (port 0)");
    EXPECT_EQ(box->itemText(1), "COM1: /dev/ttyUSB0 (FT232R USB UART)");
    EXPECT_EQ(box->currentIndex(), 1);  // the stored port 1 is that one

    // A meter plugged in while the program runs appears the next time the list opens.
    ports.push_back({"/dev/ttyACM0", "Meter interface"});
    box->showPopup();
    box->hidePopup();
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(2), "COM2: /dev/ttyACM0 (Meter interface)");
    choose_item(box, 2);
    EXPECT_EQ(main->Fr_RealTime1->UD_Port->position(), 2);
    EXPECT_EQ(main->Fr_RealTime1->E_CommPort->text(), "2");
    EXPECT_EQ(store->value("commport").toInt(), 2);
    EXPECT_EQ(store->value("ports/2").toString(), "/dev/ttyACM0");
    EXPECT_EQ(Serial::port_device(2), "/dev/ttyACM0");

    // A number typed or stepped to shows its port, or none.
    main->Fr_RealTime1->UD_Port->click(UpDown::Button::down);
    EXPECT_EQ(box->currentIndex(), 1);
    // No listed port has number 9, so nothing is selected, and the stored number stays 1 from the
    // step down.
    main->Fr_RealTime1->UD_Port->set_position(9);
    EXPECT_EQ(box->currentIndex(), -1);
    choose_item(box, 0);
    EXPECT_EQ(main->Fr_RealTime1->UD_Port->position(), 0);
    EXPECT_EQ(store->value("commport").toInt(), 1);  // the last port stored; never the simulated meter
    Serial::map_port(2, "");
}

TEST_F(ShellTest, APortThatCannotBeOpenedSaysWhatToDoInTheWindow) {
    start();
    const std::string missing = dir.path("no_such_tty");
    Serial::map_port(42, missing);
    main->Fr_RealTime1->E_Device->setText(VELTRAX_SOURCE_DIR "/examples/vxh_meter.dev");
    main->Fr_RealTime1->UD_Port->set_position(42);
    dialogs.answer_message(QMessageBox::Ok);
    main->commands->A_Start->trigger();
    // Undone before the first ASSERT, which would leave the test on failure and skip the cleanup.
    Serial::map_port(42, "");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const QString text = dialogs.messages()[0].text;
    EXPECT_EQ(dialogs.messages()[0].caption, "Comm Error");
    EXPECT_TRUE(text.startsWith("Could Not Open COM42\nNo such device: " + QString::fromStdString(missing)))
        << text.toStdString();
    EXPECT_TRUE(text.contains("under \"Com Port\" on the Data Acquisition tab")) << text.toStdString();
    // The advice must suit someone at the window, so it names the tab and no command line option.
    EXPECT_FALSE(text.contains("--port")) << text.toStdString();
    EXPECT_TRUE(main->commands->A_Start->isEnabled());
}

}  // namespace
