/*
 * Supplies do-nothing defaults for the virtual calls that a view may receive.
 */
#include "parent_frame.h"

TFr_ParentFrame::TFr_ParentFrame(QWidget* parent) : QWidget(parent) {}

void TFr_ParentFrame::AttachData(VXH_Data*) {}
void TFr_ParentFrame::Redraw() {}
void TFr_ParentFrame::SetRealTime(bool) {}
void TFr_ParentFrame::NewData() {}
