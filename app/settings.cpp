/*
 * Carries the program's settings between the fields of one object and a QSettings store, either
 * one handed in or the user's own, opened on demand. Loading never throws: a value that is
 * missing, of the wrong type or out of range becomes a default or leaves the field as it was.
 * Saving writes the whole set and then checks the store, while the small save functions write one
 * or two values at once. Everything that writes first consults keep_in_memory. Changes of port
 * devices go out through a callback, and the file dialogs reach the last folder through a pair of
 * lambdas.
 */
#include "settings.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <iterator>
#include <cmath>
#include <limits>

#include "error.h"

namespace {

// With the application name below, this decides where the store lives; changing either makes the
// program start from an empty store, leaving the saved values behind.
const QString kOrganisation = QStringLiteral("Brenvik");
const QString kApplication = QStringLiteral("Veltrax15");
const QString kPortsGroup = QStringLiteral("ports");
const QString kLastDir = QStringLiteral("last_dir");
const QString kSaveFormat = QStringLiteral("save_format");
const QString kDatasetInfo = QStringLiteral("dataset_info");

std::unique_ptr<QSettings> program_store() {
    // The user's own store on every system: HKEY_CURRENT_USER\Software\<organisation>\<application>
    // on Windows, where the machine's (HKEY_LOCAL_MACHINE) needs an administrator to write; a
    // value it lacks is read from the machine's store, so settings kept there before still count.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                                       kApplication);
}

// A missing value reads as empty text; a value that is there but is not text (a number in the
// registry, a list in an ini file) is a failed read.
std::string read_string(const QSettings& store, const QString& name, const std::string& on_failure) {
    // Missing gives empty text, not on_failure, so a caller that needs a default must treat both
    // results alike.
    if (!store.contains(name)) return {};
    const QVariant v = store.value(name);
    if (v.typeId() != QMetaType::QString) return on_failure;
    return v.toString().toStdString();
}

// Registry numbers come back as numbers, ini values as text that must be a whole 32-bit number.
bool read_int(const QSettings& store, const QString& name, std::int32_t& out) {
    // out is written only on success, so a caller can pass a field that already holds its default.
    if (!store.contains(name)) return false;
    const QVariant v = store.value(name);
    bool ok = false;
    qlonglong n = 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        n = v.toLongLong(&ok);
        break;
    case QMetaType::QString:
        // Base 10 is fixed: " 7 " reads as 7 and "010" as 10, while "0x10" and "7.5" are refused.
        n = v.toString().trimmed().toLongLong(&ok, 10);
        break;
    default:
        return false;
    }
    // Parsing in 64 bits lets the range be tested before the cast: 2147483648 parses but is
    // refused here instead of wrapping to a negative number.
    if (!ok || n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(n);
    return true;
}

}  // namespace

reg::reg(QSettings* store) {
    if (store == nullptr) {
        // own_store_ keeps the store alive and store_ merely points to it; with a store passed in,
        // own_store_ stays null and nothing is deleted.
        own_store_ = program_store();
        store = own_store_.get();
    }
    store_ = store;
}

// Defined here, where QSettings is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
reg::~reg() = default;

void reg::load() {
    QSettings& s = *store_;

    const std::string ts = read_string(s, QStringLiteral("tscorfile"), "0");
    // "0" stands for no file here, whether it was stored as text or came from a failed read;
    // devfile and repeatdir below keep the "0".
    tscorfile = ts == "0" ? std::string() : ts;
    devfile = read_string(s, QStringLiteral("devfile"), "0");
    repeatdir = read_string(s, QStringLiteral("repeatdir"), "0");

    // The first missing or malformed number ends the chain; it and the rest keep their values.
    std::int32_t port = commport;
    // The order matters: if ctd_saln is missing, commport, tab_index and autotemp are not read
    // even when present. The port goes through a 32-bit local because commport is narrower; 65537
    // ends up as 1, and 65536 as 0, which then becomes 1.
    std::int32_t* const chain[] = {&ctd_time, &ctd_pres, &ctd_temp, &ctd_saln, &port, &tab_index, &autotemp};
    const char* const names[] = {"ctd_time", "ctd_pres", "ctd_temp", "ctd_saln", "commport", "tab_index", "autotemp"};
    for (std::size_t i = 0; i < std::size(chain); ++i) {
        if (!read_int(s, QString::fromLatin1(names[i]), *chain[i])) break;
    }
    // The port is a 16-bit field: larger numbers keep their low 16 bits, as a signed value.
    commport = static_cast<std::int16_t>(port);
    // The simulated meter, stored by an earlier version: the program starts on port 1 instead.
    if (commport == 0) commport = 1;
    stored_commport_ = commport;
    // Whatever the store held, autotemp is 0 after a load.
    autotemp = 0;

    port_devices.clear();
    // Until endGroup, each key is taken relative to "ports/", so the reads after the loop depend
    // on the group being closed.
    s.beginGroup(kPortsGroup);
    const QStringList keys = s.childKeys();
    for (const QString& key : keys) {
        bool ok = false;
        const int k = key.toInt(&ok);
        const QVariant v = s.value(key);
        // A key that is not a whole number, or a device that is empty or not text, is passed over
        // without ending the loop.
        if (!ok || v.typeId() != QMetaType::QString || v.toString().isEmpty()) continue;
        port_devices[k] = v.toString().toStdString();
    }
    s.endGroup();
    // Reported after the map is complete, so a receiver that looks at port_devices finds every
    // port loaded.
    if (port_device_changed)
        for (const auto& [k, device] : port_devices) port_device_changed(k, device);

    last_dir = read_string(s, kLastDir, "");
    bool ok = false;
    // Going through text accepts both a registry number and an ini string. "12.5" gives 12.5,
    // while "31" and "abc" give 14.
    const double fraction = s.value(QStringLiteral("scat_fraction"), 14.0).toString().toDouble(&ok);
    scat_fraction_percent = ok && fraction >= 5.0 && fraction <= 30.0 ? fraction : 14.0;
    save_format = read_string(s, kSaveFormat, "text") == "netcdf" ? "netcdf" : "text";
    ctd_time_seconds = read_string(s, QStringLiteral("ctd_time_unit"), "ms") == "s";
    qc_flags = read_string(s, QStringLiteral("qc_flags"), "0") == "1";
    ask_keep_trying = read_string(s, QStringLiteral("ask_keep_trying"), "0") == "1";
    qc_config = read_string(s, QStringLiteral("qc_config"), "");
    const double slope = s.value(QStringLiteral("poc_slope"), 381.0).toString().toDouble(&ok);
    // The finite test is needed besides the sign test, because "inf" parses and is greater than 0.
    poc_slope = ok && slope > 0.0 && std::isfinite(slope) ? slope : 381.0;
    ctd_linear = read_string(s, QStringLiteral("ctd_merge"), "nearest") == "linear";
    const double flag = s.value(QStringLiteral("ctd_bad_flag"), vx::core::ctd_bad_flag_default).toString().toDouble(&ok);
    ctd_bad_flag = ok && std::isfinite(flag) ? flag : vx::core::ctd_bad_flag_default;
    const double gap = s.value(QStringLiteral("ctd_max_gap"), 5.0).toString().toDouble(&ok);
    ctd_max_gap_s = ok && gap > 0.0 && std::isfinite(gap) ? gap : 5.0;
    dataset_info = read_string(s, kDatasetInfo, "");
    const double window = s.value(QStringLiteral("memory_window_hours"), memory_window_default).toString().toDouble(&ok);
    memory_window_hours = ok && window >= 0.0 && std::isfinite(window) ? window : memory_window_default;
    const double room = s.value(QStringLiteral("min_free_mb"), vx::core::min_free_mb_default).toString().toDouble(&ok);
    min_free_mb = ok && room >= 0.0 && std::isfinite(room) ? room : vx::core::min_free_mb_default;
}

void reg::save() {
    if (keep_in_memory) return;
    QSettings& s = *store_;
    const auto str = [](const std::string& text) { return QString::fromStdString(text); };
    s.setValue(QStringLiteral("tscorfile"), str(tscorfile));
    s.setValue(QStringLiteral("devfile"), str(devfile));
    s.setValue(QStringLiteral("repeatdir"), str(repeatdir));
    s.setValue(QStringLiteral("ctd_time"), ctd_time);
    s.setValue(QStringLiteral("ctd_pres"), ctd_pres);
    s.setValue(QStringLiteral("ctd_temp"), ctd_temp);
    s.setValue(QStringLiteral("ctd_saln"), ctd_saln);
    // Port 0 leaves stored_commport_ alone: after loading port 4 and switching to 0, save still
    // writes 4.
    if (commport != 0) stored_commport_ = commport;
    s.setValue(QStringLiteral("commport"), static_cast<int>(stored_commport_));
    s.setValue(QStringLiteral("tab_index"), tab_index);
    s.setValue(QStringLiteral("autotemp"), autotemp);

    // The group is emptied first; otherwise a port erased from the map would come back at the next
    // load.
    s.remove(kPortsGroup);
    for (const auto& [k, device] : port_devices) s.setValue(kPortsGroup + '/' + QString::number(k), str(device));
    s.setValue(kLastDir, str(last_dir));
    s.setValue(QStringLiteral("scat_fraction"), QString::number(scat_fraction_percent, 'g', 15));
    s.setValue(kSaveFormat, str(save_format));
    s.setValue(QStringLiteral("ctd_time_unit"), ctd_time_seconds ? QStringLiteral("s") : QStringLiteral("ms"));
    // 17 significant digits bring back exactly the same double, which 15 do not guarantee.
    s.setValue(QStringLiteral("ctd_bad_flag"), QString::number(ctd_bad_flag, 'g', 17));
    s.setValue(QStringLiteral("ctd_merge"), ctd_linear ? QStringLiteral("linear") : QStringLiteral("nearest"));
    s.setValue(QStringLiteral("ctd_max_gap"), QString::number(ctd_max_gap_s, 'g', 15));
    // Written as text, since load reads it with read_string, which takes a stored number for a
    // failed read and so for off.
    s.setValue(QStringLiteral("qc_flags"), qc_flags ? QStringLiteral("1") : QStringLiteral("0"));
    s.setValue(QStringLiteral("qc_config"), str(qc_config));
    s.setValue(QStringLiteral("poc_slope"), QString::number(poc_slope, 'g', 15));
    s.setValue(QStringLiteral("ask_keep_trying"), ask_keep_trying ? QStringLiteral("1") : QStringLiteral("0"));
    s.setValue(kDatasetInfo, str(dataset_info));
    s.setValue(QStringLiteral("memory_window_hours"), QString::number(memory_window_hours, 'g', 15));
    s.setValue(QStringLiteral("min_free_mb"), QString::number(min_free_mb, 'g', 15));

    // setValue reports no failure itself; status tells of one only once sync has tried to write.
    s.sync();
    if (s.status() != QSettings::NoError || !s.isWritable()) throw vx::Error("Unable to write to registry!");
}

void reg::set_port_device(std::int32_t k, const std::string& device) {
    if (device.empty())
        port_devices.erase(k);
    else
        port_devices[k] = device;
    // The callback runs for a removal too, with empty text, and even if the device is unchanged.
    // Nothing is stored until save.
    if (port_device_changed) port_device_changed(k, device);
}

void reg::save_last_dir() {
    if (keep_in_memory) return;
    // Other fields changed since the last save stay out of the store.
    store_->setValue(kLastDir, QString::fromStdString(last_dir));
    store_->sync();
}

void reg::save_save_format() {
    if (keep_in_memory) return;
    store_->setValue(kSaveFormat, QString::fromStdString(save_format));
    store_->sync();
}

void reg::save_qc() {
    if (keep_in_memory) return;
    store_->setValue(QStringLiteral("qc_flags"), qc_flags ? QStringLiteral("1") : QStringLiteral("0"));
    store_->setValue(QStringLiteral("qc_config"), QString::fromStdString(qc_config));
    store_->sync();
}

void reg::save_poc_slope() {
    if (keep_in_memory) return;
    store_->setValue(QStringLiteral("poc_slope"), QString::number(poc_slope, 'g', 15));
    store_->sync();
}

FolderMemory folder_memory(reg& settings) {
    // Both lambdas hold a reference, so settings must outlive every use of the returned object.
    return {[&settings] { return QString::fromStdString(settings.last_dir); },
            [&settings](const QString& folder) {
                settings.last_dir = folder.toStdString();
                settings.save_last_dir();
            }};
}

void reg::save_dataset_info() {
    if (keep_in_memory) return;
    store_->setValue(kDatasetInfo, QString::fromStdString(dataset_info));
    store_->sync();
    // On a throw the new text stays in dataset_info, so a later save tries it again.
    if (store_->status() != QSettings::NoError || !store_->isWritable()) throw vx::Error("Unable to write to registry!");
}
