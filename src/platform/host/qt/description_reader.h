#pragma once

#include <QIODevice>
#include <QString>
#include <QWidget>
#include <functional>

namespace vantrel::qt {

// Makes the widgets of an interface description (a Qt Designer .ui file) as Qt's interface
// loader does, for what the descriptions use: widgets with their standard and dynamic
// (stdset="0") properties, box and grid layouts with their margins, spacing, items and spacers,
// and z-order lists. Values: string, number, double, bool, color, rect, size, font, enum, set,
// stringlist. The top-level widget takes only the size of its geometry.
//
// `create` makes the widget of each <widget> element, given its class (a custom class whose
// maker gives none is made as the class it extends), its parent (null for the top-level widget)
// and its object name; the widgets are made parents first, each widget's own children before
// the widgets of its layout, as Qt's loader makes them.
//
// Returns the top-level widget (owned by the caller), or null when the file is not a description
// or `create` gave no widget for it.
using WidgetMaker =
    std::function<QWidget*(const QString& className, QWidget* parent, const QString& name)>;
QWidget* readDescription(QIODevice& file, const WidgetMaker& create);

}  // namespace vantrel::qt
