#pragma once

#include <QFont>

class QLabel;
class QWidget;

namespace pingard {

// The forms' font: a sans serif face 11 pixels high (8 points at 96 dpi).
QFont FormFont();

// Places a child at client coordinates with a fixed size.
void Place(QWidget* widget, int left, int top, int width, int height);

// A label of the given height whose width follows its text, left at `left`.
void PlaceAutoWidth(QLabel* label, int left, int top, int height);

}  // namespace pingard
