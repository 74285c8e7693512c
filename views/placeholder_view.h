#pragma once
// Stands in for a plot view that is still to be built: it keeps what the main window gives it
// and counts the calls, so the view registry's wiring can be seen working before the plots
// exist. Each real view replaces this base with its own drawing.

#include "parent_frame.h"

class PlaceholderView : public TFr_ParentFrame {
    Q_OBJECT
public:
    using TFr_ParentFrame::TFr_ParentFrame;

    VXH_Data* data = nullptr;
    bool live = false;
    int attach_calls = 0;
    int redraw_calls = 0;
    int real_time_calls = 0;
    int new_data_calls = 0;

    void AttachData(VXH_Data* d) override {
        data = d;
        ++attach_calls;
    }
    void Redraw() override { ++redraw_calls; }
    void SetRealTime(bool on) override {
        live = on;
        ++real_time_calls;
    }
    void NewData() override { ++new_data_calls; }
};

// The built-in and windowed views, each to be filled in by its own work.
class TFr_Time : public PlaceholderView {
    Q_OBJECT
public:
    using PlaceholderView::PlaceholderView;
};

class TFr_Depth : public PlaceholderView {
    Q_OBJECT
public:
    using PlaceholderView::PlaceholderView;
};
