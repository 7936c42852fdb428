#pragma once
// A small GIF89a writer for opaque looping animations (Qt reads GIF but cannot write it).
#include <QImage>
#include <QList>
#include <QRgb>
#include <QString>

// Writes `frames` (all the same size) with one shared palette of at most 256 colours;
// every pixel takes the nearest palette colour. `delayCs` is the frame time in 1/100 s.
bool WriteAnimatedGif(const QString& path, const QList<QImage>& frames, const QList<QRgb>& palette,
                      int delayCs);

// A palette of colour ramps from `background` to each of `inks` (the colours that antialiased
// drawing of those inks over the background produces).
QList<QRgb> RampPalette(QRgb background, const QList<QRgb>& inks);
