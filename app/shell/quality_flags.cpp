/*
 * Keeps the quality flag choice and thresholds path in step between panel, settings and views, and
 * caches the last flags computed. Edits and a newly chosen file go through store, which makes the
 * cache stale, copies the path into config_ and calls changed. Views then ask current, which
 * computes on a worker only when its key differs.
 */
#include "quality_flags.h"

#include "command_guard.h"
#include "data_qc.h"
#include "dialogs.h"
#include "post_process_panel.h"
#include "settings.h"
#include "vxh_data.h"
#include "work_progress.h"
#include "workspace.h"

using vx::views::guarded;

QualityFlags::QualityFlags(vx::app::Workspace& work, Dialogs& dialogs, vx::app::PostProcessPanel& panel)
    : work_(work), dialogs_(dialogs), panel_(panel) {}

void QualityFlags::connect_controls() {
    Dialogs* dialogs = &dialogs_;
    vx::app::PostProcessPanel* p = &panel_;
    QObject::connect(p, &vx::app::PostProcessPanel::qualityFlagsEdited, p, guarded([this] { store(); }, dialogs));
    QObject::connect(p, &vx::app::PostProcessPanel::thresholdsFileAsked, p, guarded([this] { choose_file(); }, dialogs));
}

void QualityFlags::show_stored() {
    if (!work_.settings) return;
    panel_.show_quality_flags(work_.settings->qc_flags, QString::fromStdString(work_.settings->qc_config));
    config_ = work_.settings->qc_config;
    invalidate();
}

bool QualityFlags::on() const { return panel_.choices.quality_flags; }

vx::core::QcConfig QualityFlags::config() const {
    // Read anew on each call, so compute sees a file rewritten under the same path, while current
    // keeps its cached flags until the key changes.
    return config_.empty() ? vx::core::QcConfig{} : vx::core::QcConfig::read(config_);
}

vx::core::QcResult QualityFlags::compute(const VXH_Data& d) const { return vx::core::run_qc(d, config()); }

std::shared_ptr<const vx::core::QcResult> QualityFlags::current(const VXH_Data& d) {
    if (!on()) {
        current_.reset();
        key_ = {};
        return nullptr;
    }
    // Corrections can leave address and sample count alike, so the generation tells them apart:
    // 500 samples at generation 3 miss the cache once invalidate makes it 4.
    const Key key{&d, d.samples.size(), generation_};
    if (key == key_) return current_;
    // Recorded before computing, so after a refused file the same key gives null at once instead
    // of reading the file again.
    key_ = key;
    current_.reset();
    try {
        const vx::app::DataLease lease(work_);
        WorkProgress work(panel_.progress_parent(), QStringLiteral("Quality flags of %1 samples").arg(d.samples.size()));
        vx::core::QcResult result;
        work.run([&](const vx::Progress&) { result = compute(d); });
        current_ = std::make_shared<const vx::core::QcResult>(std::move(result));
    } catch (const vx::Error&) {
        // The views go without; Save says what is wrong with the file.
    }
    return current_;
}

void QualityFlags::store() {
    invalidate();
    config_ = panel_.choices.thresholds_file.toStdString();
    if (work_.settings) {
        work_.settings->qc_flags = on();
        work_.settings->qc_config = config_;
        work_.settings->save_qc();
    }
    if (changed) changed();
}

void QualityFlags::choose_file() {
    const auto path = dialogs_.open_file(QStringLiteral("Quality Flag Thresholds"),
                                          qt_filter(QStringLiteral("Threshold Files|*.txt;*.cfg;*.conf|All Files|*.*")));
    if (!path) return;
    // The panel must hold the new path first, because store takes it from the panel's choices.
    panel_.show_quality_flags(on(), *path);
    store();
}
