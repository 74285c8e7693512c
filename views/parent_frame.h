#pragma once
// The contract between the main window and every plot view. The main window calls these four
// operations on all registered views, in registration order; the bodies here do nothing, so a
// view overrides only what it needs.

#include <QSize>
#include <QWidget>

class VXH_Data;
class ViewHost;

class TFr_ParentFrame : public QWidget {
    Q_OBJECT
public:
    explicit TFr_ParentFrame(QWidget* parent = nullptr);

    // Take the data set to show (not owned; it may be the same one again): reset the view for
    // it and draw it.
    virtual void AttachData(VXH_Data* data);
    // Rebuild the plot from the attached data set's samples and correction settings; a view
    // without data, or whose data set has no samples, leaves its plot unchanged.
    virtual void Redraw();
    // True while acquiring: adapt the controls to live data.
    virtual void SetRealTime(bool live);
    // Samples were appended during acquisition (a notification point only).
    virtual void NewData();

    QSize sizeHint() const override { return {640, 347}; }

    // Where picks and dialogs go; set when the view is registered. Not owned.
    ViewHost* host = nullptr;
};
