#pragma once
// The "Selected Data" window and its view, which collects the samples and ranges picked in the
// time and depth plots. The list, plot and save buttons are still to be built; the selection
// lists and their reset on a new data set are here already.

#include <QVBoxLayout>
#include <QWidget>

#include <vector>

#include "placeholder_view.h"

class TFr_Data : public PlaceholderView {
    Q_OBJECT
public:
    struct LineEntry {
        int index;
        bool flag;  // picked on the absorption channel
    };
    struct RangeEntry {
        int first;
        int last;
        bool flag;  // grabbed in the time plot
    };

    using PlaceholderView::PlaceholderView;

    std::vector<LineEntry> lines;
    std::vector<RangeEntry> ranges;

    // A new data set empties the selection.
    void AttachData(VXH_Data* d) override {
        PlaceholderView::AttachData(d);
        lines.clear();
        ranges.clear();
    }
    void AddLine(int index, bool flag) {
        lines.push_back({index, flag});
        Redraw();
    }
    void AddRange(int first, int last, bool flag) {
        ranges.push_back({first, last, flag});
        Redraw();
    }
};

class TF_FData : public QWidget {
    Q_OBJECT
public:
    explicit TF_FData(QWidget* owner = nullptr) : QWidget(owner, Qt::Window) {
        setObjectName(QStringLiteral("F_FData"));
        setWindowTitle(QStringLiteral("Selected Data"));
        Fr_Data1 = new TFr_Data(this);
        Fr_Data1->setObjectName(QStringLiteral("Fr_Data1"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(Fr_Data1);
    }

    TFr_Data* Fr_Data1;
};
