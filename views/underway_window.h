#pragma once
// The window "Process Underway..." shows its result in: the filtered periods (the medians of a
// and c the particulate spectra are taken against, which carry the dissolved matter and the
// meter's drift) and the particulate result over time, one point per bin.

#include <QWidget>

#include "underway_job.h"

class Plot;
class QComboBox;
class QLabel;

class TF_Underway : public QWidget {
    Q_OBJECT
public:
    explicit TF_Underway(QWidget* parent = nullptr);

    // Replaces what the plots show; hours from the first sample along x.
    void show_result(const vx::core::UnderwayResult& r, const QString& file);

    Plot* Filtered;     // a and c of each filtered period at 440 and 676 nm
    // Binned ap at 440 and 676 nm and cp at 660 nm, or a product of the bins; with quality flags,
    // the bins flagged suspect and fail over the first of them in the flags' colours, on the
    // channels "suspect bins" and "failed bins" (after the others).
    Plot* Particulate;
    QLabel* L_Summary;  // the file, the bins and the warnings
    // "Plot:" of the particulate plot: "ap, cp" (item 0), "chl_lh (mg m-3)", "gamma", "poc (mg m-3)".
    QComboBox* PD_Product;

private:
    void draw_particulate();
    vx::core::UnderwayResult result_;
};
