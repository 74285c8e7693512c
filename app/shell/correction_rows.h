#pragma once
// What the correction rows of the two tabs show and what the user chose there, as values: the
// source of temperature and salinity, the percent of b the fixed-fraction method subtracts. The
// window binds it to the tabs' widgets and keeps the choices current before it announces an
// edit; the controllers read and set the rows through it and touch no widget.

#include <QObject>
#include <QString>

#include <optional>

#include "correction_settings.h"
#include "number_field.h"

namespace vx::app {

class CorrectionRows : public QObject {
    Q_OBJECT
public:
    explicit CorrectionRows(QObject* parent = nullptr) : QObject(parent) {}

    enum class Tab { acquisition, post_processing };
    enum class Env { temperature, salinity };

    // What one tab's rows hold, kept current by the window.
    struct Row {
        // The source box's choice; none when the box shows no item. The acquisition tab has no
        // box: its values are the constants.
        std::optional<core::EnvSource> temp_source = core::EnvSource::constant;
        std::optional<core::EnvSource> saln_source = core::EnvSource::constant;
        // "Percentage of b": the fraction edit's last good percent, and its text as it stands.
        double fraction_percent = core::scat_fraction_default * 100.0;
        QString fraction_text;
        // The scattering box's method (none: no item) and the reference wavelength's text; the
        // last good wavelength, whether the field refuses the text, whether the user typed it.
        core::ScatMethod scat_method = core::ScatMethod::none;
        QString reference_text;
        double reference = 0;
        bool reference_refused = false;
        bool reference_typed = false;
        // The boxes checked ("Water Correction" on the post-processing tab only) and the
        // constants' last good values.
        bool apply_temp = false;
        bool apply_saln = false;
        bool apply_scat = false;
        bool apply_water = false;
        double const_temp = 0;
        double const_saln = 0;

        std::optional<core::EnvSource>& source(Env env) { return env == Env::temperature ? temp_source : saln_source; }
        const std::optional<core::EnvSource>& source(Env env) const {
            return env == Env::temperature ? temp_source : saln_source;
        }
    };
    Row acquisition;
    Row post_processing;
    Row& row(Tab tab) { return tab == Tab::acquisition ? acquisition : post_processing; }
    const Row& row(Tab tab) const { return tab == Tab::acquisition ? acquisition : post_processing; }

    // The source a tab's box gives: "Constant", or "CTD File" once CTD data is merged. A box
    // with no item, or a CTD choice without CTD data, is the constant: the box is put back to
    // "Constant" (when it showed an item) and the constant's edit shown. "Fitted" is read by the
    // fit, not here.
    core::EnvSource read_source(Tab tab, Env env, bool ctd_merged) {
        const std::optional<core::EnvSource> chosen = row(tab).source(env);
        if (chosen == core::EnvSource::constant) return core::EnvSource::constant;
        if (chosen == core::EnvSource::ctd && ctd_merged) return core::EnvSource::ctd;
        if (chosen) show_source(tab, env, core::EnvSource::constant);
        show_constant(tab, env, true);
        return core::EnvSource::constant;
    }

    // The program's own: the box shows source; the constant's edit shows or hides; the fraction
    // edit shows percent; the scattering box's "Percentage of b" item reads caption.
    void show_source(Tab tab, Env env, core::EnvSource source) { Q_EMIT sourceShown(tab, env, source); }
    void show_constant(Tab tab, Env env, bool shown) { Q_EMIT constantShown(tab, env, shown); }
    void show_fraction(Tab tab, double percent) { Q_EMIT fractionShown(tab, format_percent(percent)); }
    void show_fraction_text(Tab tab, const QString& text) { Q_EMIT fractionShown(tab, text); }
    // The scattering box shows method; the reference edit shows text.
    void show_method(Tab tab, core::ScatMethod method) { Q_EMIT methodShown(tab, method); }
    void show_reference(Tab tab, const QString& text) { Q_EMIT referenceShown(tab, text); }
    void show_fraction_caption(const QString& caption) { Q_EMIT fractionCaptionShown(caption); }
    // The window: the user's fraction, or the one in use after the field refused a text.
    void fraction_edited(Tab tab, double percent) { Q_EMIT fractionEdited(tab, percent); }
    // Both reference edits accept wavelengths from lo to hi.
    void show_reference_range(double lo, double hi) { Q_EMIT referenceRangeShown(lo, hi); }
    // The post-processing tab's water row shows or hides.
    void show_water_row(bool shown) { Q_EMIT waterRowShown(shown); }
    // The window: a value of the tab's row above changed, whoever changed it.
    void row_changed(Tab tab) { Q_EMIT rowChanged(tab); }
    // The window, with the row current: the user changed a box, a constant, the method or the
    // fraction; chose a source from a box; stepped the reference (up or down); pressed key in
    // the reference edit.
    void edited(Tab tab) { Q_EMIT rowEdited(tab); }
    void source_edited(Tab tab, Env env) { Q_EMIT sourceEdited(tab, env); }
    void reference_stepped(Tab tab, bool up) { Q_EMIT referenceStepped(tab, up); }
    void reference_key(Tab tab, int key) { Q_EMIT referenceKey(tab, key); }

private:
    static QString format_percent(double percent);

Q_SIGNALS:
    void sourceShown(vx::app::CorrectionRows::Tab tab, vx::app::CorrectionRows::Env env, vx::core::EnvSource source);
    void constantShown(vx::app::CorrectionRows::Tab tab, vx::app::CorrectionRows::Env env, bool shown);
    void fractionShown(vx::app::CorrectionRows::Tab tab, const QString& text);
    void methodShown(vx::app::CorrectionRows::Tab tab, vx::core::ScatMethod method);
    void referenceShown(vx::app::CorrectionRows::Tab tab, const QString& text);
    void rowChanged(vx::app::CorrectionRows::Tab tab);
    void referenceRangeShown(double lo, double hi);
    void waterRowShown(bool shown);
    void rowEdited(vx::app::CorrectionRows::Tab tab);
    void sourceEdited(vx::app::CorrectionRows::Tab tab, vx::app::CorrectionRows::Env env);
    void referenceStepped(vx::app::CorrectionRows::Tab tab, bool up);
    void referenceKey(vx::app::CorrectionRows::Tab tab, int key);
    void fractionCaptionShown(const QString& caption);
    void fractionEdited(vx::app::CorrectionRows::Tab tab, double percent);
};

inline QString CorrectionRows::format_percent(double percent) { return NumberField::format(percent); }

}  // namespace vx::app
