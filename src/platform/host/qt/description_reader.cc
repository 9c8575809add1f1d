/*
 * Reads a Qt Designer description from XML, either building its widgets or returning plain data
 * about them. Both paths first load the whole <ui> element into a tree of Element values and
 * convert properties with valueOf. readDescription then hands the tree to a Builder, which asks
 * the caller's maker for each widget and applies properties, children, layouts and stacking in
 * that order. describeWidgets copies the tree into DescribedWidget values and creates no widgets.
 */
#include "platform/host/qt/description_reader.h"

#include <QBoxLayout>
#include <QColor>
#include <QFont>
#include <QGridLayout>
#include <QMetaProperty>
#include <QRect>
#include <QSize>
#include <QSpacerItem>
#include <QStringList>
#include <QVariant>
#include <QXmlStreamReader>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::qt {

namespace {

// One element of the file, with what is inside it.
struct Element {
  QString tag;
  std::map<QString, QString> attributes;
  // The element's own character data joined together, including the white space between children,
  // so readers of numbers and names trim it.
  QString text;
  std::vector<Element> children;

  QString attribute(const QString& name) const {
    auto found = attributes.find(name);
    // A missing attribute gives a null string, which callers detect with isEmpty().
    return found == attributes.end() ? QString() : found->second;
  }
  const Element* child(const QString& name) const {
    for (const Element& c : children)
      if (c.tag == name) return &c;
    return nullptr;
  }
  int number(const QString& name, int otherwise = 0) const {
    const Element* c = child(name);
    // `otherwise` applies only when the child is absent; text that is not a number gives 0.
    return c ? c->text.trimmed().toInt() : otherwise;
  }
};

// The element the reader is on, to its end.
Element readElement(QXmlStreamReader& xml) {
  Element element;
  element.tag = xml.name().toString();
  for (const QXmlStreamAttribute& attribute : xml.attributes())
    element.attributes[attribute.name().toString()] = attribute.value().toString();
  // The reader has to be on a start element. Each nested call consumes its child up to the
  // matching end, so the end element seen by this loop is its own. Malformed input ends the loop
  // through atEnd() with a partial element, and readUi() then rejects it.
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement())
      element.children.push_back(readElement(xml));
    else if (xml.isCharacters())
      element.text += xml.text();
    else if (xml.isEndElement())
      break;
  }
  return element;
}

// The value of a <property> (its one child element) as Qt's loader gives it; nothing for a kind
// it does not know.
std::optional<QVariant> valueOf(const Element& property) {
  // Returns at the first child of a known kind and passes over the others.
  for (const Element& value : property.children) {
    const QString& kind = value.tag;
    // Enums and sets stay text here, because their numbers depend on the property they are written
    // to; applyProperties() resolves them.
    if (kind == "string" || kind == "enum" || kind == "set" || kind == "cstring")
      return QVariant(value.text);
    if (kind == "number") return QVariant(value.text.trimmed().toInt());
    if (kind == "double") return QVariant(value.text.trimmed().toDouble());
    if (kind == "bool") return QVariant(value.text.trimmed() == "true");
    if (kind == "color") {
      const QString alpha = value.attribute("alpha");
      // A colour without an alpha attribute is opaque.
      return QVariant(QColor(value.number("red"), value.number("green"), value.number("blue"),
                             alpha.isEmpty() ? 255 : alpha.toInt()));
    }
    if (kind == "rect")
      return QVariant(QRect(value.number("x"), value.number("y"), value.number("width"),
                            value.number("height")));
    if (kind == "size") return QVariant(QSize(value.number("width"), value.number("height")));
    if (kind == "stringlist") {
      QStringList list;
      for (const Element& item : value.children)
        if (item.tag == "string") list.append(item.text);
      return QVariant(list);
    }
    if (kind == "font") {
      // Only what the file names, so that the rest still comes from the parent.
      QFont font;
      if (const Element* family = value.child("family")) font.setFamily(family->text);
      if (value.child("pointsize")) font.setPointSize(value.number("pointsize"));
      if (value.child("weight")) font.setWeight(QFont::Weight(value.number("weight")));
      // Keeps "absent" apart from "false": calling a setter, even with false, marks that part of
      // the font as chosen and stops it from coming from the parent.
      auto flag = [&value](const char* name) {
        const Element* c = value.child(name);
        return c ? std::optional<bool>(c->text.trimmed() == "true") : std::nullopt;
      };
      // Applied after the weight and so wins over it: weight 600 with bold true ends as
      // QFont::Bold, and bold false as QFont::Normal.
      if (auto bold = flag("bold")) font.setBold(*bold);
      if (auto italic = flag("italic")) font.setItalic(*italic);
      if (auto underline = flag("underline")) font.setUnderline(*underline);
      if (auto strikeOut = flag("strikeout")) font.setStrikeOut(*strikeOut);
      return QVariant(font);
    }
  }
  return std::nullopt;
}

void applyProperties(QWidget& widget, const Element& element, bool topLevel) {
  for (const Element& property : element.children) {
    if (property.tag != "property") continue;
    const QString name = property.attribute("name");
    const std::optional<QVariant> value = valueOf(property);
    if (!value) continue;
    // The top widget takes only the size, so (10, 20, 320, 568) resizes it to 320 by 568 and its
    // position is left to whoever shows it. Other widgets get the whole rectangle through
    // setProperty().
    if (topLevel && name == "geometry") {
      widget.resize(value->toRect().size());
      continue;
    }
    const QByteArray key = name.toUtf8();
    const QMetaObject& meta = *widget.metaObject();
    const int index = meta.indexOfProperty(key.constData());
    const QMetaProperty standard = index >= 0 ? meta.property(index) : QMetaProperty();
    if (standard.isValid() && standard.isEnumType() && value->typeId() == QMetaType::QString) {
      // The names of the values, scoped ("Qt::AlignLeft|Qt::AlignVCenter").
      QStringList names = value->toString().split('|', Qt::SkipEmptyParts);
      // Keeps what follows the last colon of each name: "Qt::AlignLeft|Qt::AlignVCenter" becomes
      // "AlignLeft|AlignVCenter". A name without a colon stays whole, since lastIndexOf() gives -1
      // and the cut starts at 0.
      for (QString& part : names) part = part.trimmed().mid(part.trimmed().lastIndexOf(':') + 1);
      const QByteArray unscoped = names.join('|').toUtf8();
      bool known = false;
      const QMetaEnum values = standard.enumerator();
      const int chosen = standard.isFlagType() ? values.keysToValue(unscoped.constData(), &known)
                                               : values.keyToValue(unscoped.constData(), &known);
      // One unknown name in a set makes the whole lookup fail, and the widget then keeps the value
      // it had.
      if (known) standard.write(&widget, QVariant(chosen));
      continue;
    }
    // A name the class does not declare becomes a dynamic property, which is how values such as
    // cornerRadius stay on the widget for its adapter.
    widget.setProperty(key.constData(), *value);
  }
}

// The layout's margins and spacing, those the file names.
void applyLayoutProperties(QLayout& layout, const Element& element) {
  for (const Element& property : element.children) {
    if (property.tag != "property") continue;
    const QString name = property.attribute("name");
    const std::optional<QVariant> value = valueOf(property);
    if (!value) continue;
    const int number = value->toInt();
    // Starts from the current margins, so that naming one side leaves the others alone. Properties
    // apply in file order: "margin" 8 followed by "leftMargin" 0 gives 0, 8, 8, 8, while the
    // reverse order gives 8 on all sides.
    QMargins margins = layout.contentsMargins();
    if (name == "leftMargin") {
      margins.setLeft(number);
    } else if (name == "topMargin") {
      margins.setTop(number);
    } else if (name == "rightMargin") {
      margins.setRight(number);
    } else if (name == "bottomMargin") {
      margins.setBottom(number);
    } else if (name == "margin") {
      margins = QMargins(number, number, number, number);
    } else if (name == "spacing") {
      layout.setSpacing(number);
      // Leaves before setContentsMargins(), as a spacing must not turn the layout's default
      // margins into explicit ones.
      continue;
    } else if (auto* grid = qobject_cast<QGridLayout*>(&layout);
               grid && (name == "horizontalSpacing" || name == "verticalSpacing")) {
      if (name == "horizontalSpacing")
        grid->setHorizontalSpacing(number);
      else
        grid->setVerticalSpacing(number);
      continue;
    } else {
      layout.setProperty(name.toUtf8().constData(), *value);
      continue;
    }
    layout.setContentsMargins(margins);
  }
}

Qt::Alignment alignmentOf(const QString& names) {
  Qt::Alignment alignment;
  const QMetaEnum flags = QMetaEnum::fromType<Qt::Alignment>();
  for (QString name : names.split('|', Qt::SkipEmptyParts)) {
    name = name.trimmed();
    if (name.startsWith("Qt::")) name = name.mid(4);
    bool known = false;
    const int value = flags.keyToValue(name.toUtf8().constData(), &known);
    // Unknown names are skipped one by one and the rest still count. No names at all give an empty
    // alignment, with which an item fills its cell.
    if (known) alignment |= Qt::Alignment(value);
  }
  return alignment;
}

QSpacerItem* makeSpacer(const Element& element) {
  QSize size(0, 0);
  bool vertical = false;
  // Without a sizeType the spacer takes up free space, and without an orientation it does so
  // horizontally.
  QSizePolicy::Policy type = QSizePolicy::Expanding;
  for (const Element& property : element.children) {
    if (property.tag != "property") continue;
    const QString name = property.attribute("name");
    const std::optional<QVariant> value = valueOf(property);
    if (!value) continue;
    if (name == "sizeHint") {
      size = value->toSize();
    } else if (name == "orientation") {
      // Matching the end accepts both "Qt::Vertical" and a longer scoped form.
      vertical = value->toString().endsWith("Vertical");
    } else if (name == "sizeType") {
      QString policy = value->toString();
      policy = policy.mid(policy.lastIndexOf(':') + 1);
      const QMetaEnum policies = QMetaEnum::fromType<QSizePolicy::Policy>();
      bool known = false;
      const int chosen = policies.keyToValue(policy.toUtf8().constData(), &known);
      if (known) type = QSizePolicy::Policy(chosen);
    }
  }
  // The size type applies along the orientation and the other axis gets Minimum: a vertical 20 by
  // 40 spacer of type Fixed is exactly 40 high and at least 20 wide. The caller must put the
  // result into a layout, which then owns it.
  return vertical ? new QSpacerItem(size.width(), size.height(), QSizePolicy::Minimum, type)
                  : new QSpacerItem(size.width(), size.height(), type, QSizePolicy::Minimum);
}

// Turns the element tree into widgets by recursion: widget() creates a widget and its contents,
// layout() creates a layout, and addItem() calls back into both for what a layout holds. It keeps
// a reference to the maker, which must outlive it.
class Builder {
 public:
  Builder(const Element& ui, const WidgetMaker& create) : create_(create) {
    // Records which class each custom widget extends, for widget() to fall back on.
    if (const Element* custom = ui.child("customwidgets"))
      for (const Element& widget : custom->children)
        if (const Element* name = widget.child("class"))
          if (const Element* base = widget.child("extends"))
            extends_[name->text.trimmed()] = base->text.trimmed();
  }

  QWidget* widget(const Element& element, QWidget* parent) {
    const QString name = element.attribute("name");
    QString className = element.attribute("class");
    QWidget* made = create_(className, parent, name);
    // When the maker does not know a class, its declared base is tried, then the base of that one,
    // until a widget is made or a class has no entry. With A extending B and B extending QLabel,
    // the maker is asked for A, B and QLabel in turn.
    for (auto base = extends_.find(className); !made && base != extends_.end();
         base = extends_.find(className)) {
      className = base->second;
      made = create_(className, parent, name);
    }
    // Nothing inside an element without a widget is built either, as it would have no parent.
    if (!made) return nullptr;
    applyProperties(*made, element, parent == nullptr);
    for (const Element& child : element.children)
      if (child.tag == "widget") widget(child, made);
    for (const Element& child : element.children)
      if (child.tag == "layout") layout(child, made, nullptr);
    // Runs last because the names may belong to widgets made by a layout. Each one is raised in
    // file order, so the last named ends on top.
    for (const Element& child : element.children) {
      if (child.tag != "zorder") continue;
      if (QWidget* raised =
              made->findChild<QWidget*>(child.text.trimmed(), Qt::FindDirectChildrenOnly))
        raised->raise();
    }
    return made;
  }

 private:
  // A layout of `owner`, inside `parent` when it is nested.
  QLayout* layout(const Element& element, QWidget* owner, QLayout* parent) {
    const QString className = element.attribute("class");
    QLayout* made = nullptr;
    // A widget has a single layout, so only the outermost one is installed on the owner; a nested
    // one is created bare and addItem() puts it into its parent.
    QWidget* on = parent ? nullptr : owner;
    if (className == "QVBoxLayout")
      made = new QVBoxLayout(on);
    else if (className == "QHBoxLayout")
      made = new QHBoxLayout(on);
    else if (className == "QGridLayout")
      made = new QGridLayout(on);
    // For other layout classes nothing is made, and the widgets inside them are not created.
    if (!made) return nullptr;
    made->setObjectName(element.attribute("name"));
    applyLayoutProperties(*made, element);
    for (const Element& item : element.children)
      if (item.tag == "item") addItem(*made, item, owner);
    return made;
  }

  void addItem(QLayout& into, const Element& item, QWidget* owner) {
    const Qt::Alignment alignment = alignmentOf(item.attribute("alignment"));
    auto* grid = qobject_cast<QGridLayout*>(&into);
    auto* box = qobject_cast<QBoxLayout*>(&into);
    // Missing positions read as 0 and missing spans as 1. They matter only in a grid; a box layout
    // places its items in file order.
    const int row = item.attribute("row").toInt();
    const int column = item.attribute("column").toInt();
    const QString rowSpan = item.attribute("rowspan");
    const QString columnSpan = item.attribute("colspan");
    const int rows = rowSpan.isEmpty() ? 1 : rowSpan.toInt();
    const int columns = columnSpan.isEmpty() ? 1 : columnSpan.toInt();
    for (const Element& content : item.children) {
      if (content.tag == "widget") {
        // The parent is the widget that owns the outermost layout, however deep the nesting, since
        // a layout cannot be a widget's parent.
        QWidget* made = widget(content, owner);
        if (!made) continue;
        if (grid)
          grid->addWidget(made, row, column, rows, columns, alignment);
        else if (box)
          box->addWidget(made, 0, alignment);
        else
          into.addWidget(made);
      } else if (content.tag == "layout") {
        // The alignment is passed on only in a grid; a box adds a nested layout without it.
        QLayout* made = layout(content, owner, &into);
        if (!made) continue;
        if (grid)
          grid->addLayout(made, row, column, rows, columns, alignment);
        else if (box)
          box->addLayout(made);
        else
          into.addItem(made);
      } else if (content.tag == "spacer") {
        QSpacerItem* spacer = makeSpacer(content);
        if (grid)
          grid->addItem(spacer, row, column, rows, columns, alignment);
        else
          into.addItem(spacer);
      }
    }
  }

  const WidgetMaker& create_;
  std::map<QString, QString> extends_;
};

// The <ui> element of a description; nothing when the file is not one.
std::optional<Element> readUi(QIODevice& file) {
  QXmlStreamReader xml(&file);
  if (!xml.readNextStartElement() || xml.name() != u"ui") return std::nullopt;
  Element ui = readElement(xml);
  // Checked after the whole element is read, because an error shows up only when the reader
  // reaches it; a file broken halfway gives nothing instead of half a tree.
  if (xml.hasError()) return std::nullopt;
  return ui;
}

DescribedWidget describe(const Element& widget) {
  DescribedWidget described;
  described.className = widget.attribute("class");
  for (const Element& child : widget.children) {
    // Only widgets directly inside a widget are followed, so those placed in a <layout> do not
    // appear among the children.
    if (child.tag == "widget") {
      described.children.push_back(describe(child));
      continue;
    }
    const bool property = child.tag == "property";
    if (!property && child.tag != "attribute") continue;
    // Values that valueOf() does not know leave no entry, and a name given twice keeps the last
    // value. Enums stay as the text in the file.
    if (std::optional<QVariant> value = valueOf(child))
      (property ? described.properties : described.attributes)[child.attribute("name")] = *value;
  }
  return described;
}

QVariant valueIn(const std::map<QString, QVariant>& values, const QString& name) {
  auto found = values.find(name);
  // An absent name gives an invalid QVariant, which differs from a value that is present but
  // empty.
  return found == values.end() ? QVariant() : found->second;
}

}  // namespace

QWidget* readDescription(QIODevice& file, const WidgetMaker& create) {
  const std::optional<Element> ui = readUi(file);
  const Element* top = ui ? ui->child("widget") : nullptr;
  if (!top) return nullptr;
  // The top widget is made without a parent, so the caller has to take ownership of it. The result
  // is null when the maker knows neither its class nor any declared base.
  return Builder(*ui, create).widget(*top, nullptr);
}

QVariant DescribedWidget::property(const QString& name) const {
  return valueIn(properties, name);
}

QVariant DescribedWidget::attribute(const QString& name) const {
  return valueIn(attributes, name);
}

std::optional<DescribedWidget> describeWidgets(QIODevice& file) {
  const std::optional<Element> ui = readUi(file);
  const Element* top = ui ? ui->child("widget") : nullptr;
  // A file that cannot be read as a <ui> and one without a top widget give the same empty result.
  if (!top) return std::nullopt;
  return describe(*top);
}

}  // namespace vantrel::qt
