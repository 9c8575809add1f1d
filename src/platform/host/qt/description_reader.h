#pragma once

#include <QIODevice>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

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

// What a description says of a widget, read without making any: its class, its properties and
// attributes (a tab page's `title`) with the values readDescription would give them, and its
// child widgets (not those of its layouts). For a description whose widgets are only looked at:
// making them (a tab widget lays out its tabs' titles) would cost more than reading the file.
struct DescribedWidget {
  QString className;
  std::map<QString, QVariant> properties;
  std::map<QString, QVariant> attributes;
  std::vector<DescribedWidget> children;

  QVariant property(const QString& name) const;
  QVariant attribute(const QString& name) const;
};
// The top-level widget of a description; nothing when the file is not one.
std::optional<DescribedWidget> describeWidgets(QIODevice& file);

}  // namespace vantrel::qt
