#pragma once

class QWidget;

// Where new windows appear: a document window steps down and right from the window that
// was active, as document windows cascade; the first one, and any window without such a
// neighbour, is centred on the screen. Always kept inside the screen's free area.
namespace WindowPlacement {

void placeDocumentWindow(QWidget *window, const QWidget *activeWindow);
// Centred over `reference` (on the screen when there is none).
void centerOver(QWidget *window, const QWidget *reference);

} // namespace WindowPlacement
