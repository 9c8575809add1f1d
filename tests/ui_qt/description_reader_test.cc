// The interface descriptions read into widgets: every kind of value, layouts, custom classes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QColor>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "platform/host/qt/description_reader.h"
#include "ui_qt/qt_test_platform.h"

namespace vantrel::testing {
namespace {

// Each value here is distinct, so that a mix-up shows in the test. FancyButton is used before the
// customwidgets section at the end declares what it extends, so the reader cannot rely on having
// met the declaration first.
constexpr const char* kDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Sample</class>
 <widget class="QWidget" name="root">
  <property name="geometry"><rect><x>5</x><y>6</y><width>300</width><height>200</height></rect></property>
  <property name="tag" stdset="0"><number>7</number></property>
  <property name="cornerRadius" stdset="0"><double>2.5</double></property>
  <property name="masksToBounds" stdset="0"><bool>true</bool></property>
  <property name="backgroundColor" stdset="0"><color alpha="128"><red>10</red><green>20</green><blue>30</blue></color></property>
  <property name="segues" stdset="0"><stringlist><string>a=B</string><string>c=D</string></stringlist></property>
  <widget class="QLabel" name="title">
   <property name="geometry"><rect><x>1</x><y>2</y><width>100</width><height>20</height></rect></property>
   <property name="text"><string>Hello</string></property>
   <property name="font"><font><pointsize>15</pointsize><bold>true</bold></font></property>
   <property name="alignment"><set>Qt::AlignRight|Qt::AlignVCenter</set></property>
   <property name="wordWrap"><bool>true</bool></property>
   <property name="minimumSize"><size><width>40</width><height>10</height></size></property>
  </widget>
  <widget class="QLabel" name="hidden">
   <property name="visible"><bool>false</bool></property>
  </widget>
  <widget class="FancyButton" name="custom"/>
  <widget class="QWidget" name="panel">
   <layout class="QVBoxLayout" name="column">
    <property name="spacing"><number>3</number></property>
    <property name="leftMargin"><number>1</number></property>
    <property name="topMargin"><number>2</number></property>
    <property name="rightMargin"><number>4</number></property>
    <property name="bottomMargin"><number>8</number></property>
    <item>
     <widget class="QCheckBox" name="first"/>
    </item>
    <item>
     <spacer name="gap"><property name="orientation"><enum>Qt::Vertical</enum></property></spacer>
    </item>
    <item>
     <layout class="QGridLayout" name="grid">
      <item row="1" column="2" alignment="Qt::AlignHCenter|Qt::AlignVCenter">
       <widget class="QLabel" name="cell"/>
      </item>
     </layout>
    </item>
   </layout>
  </widget>
  <zorder>title</zorder>
 </widget>
 <customwidgets>
  <customwidget><class>FancyButton</class><extends>QPushButton</extends><header>fancy.h</header></customwidget>
 </customwidgets>
</ui>
)";

// Makes the standard classes and records the order of making; custom classes are unknown.
struct Maker {
  // Only widgets that were really made are recorded. FancyButton first yields null and adds
  // nothing, and the retry as QPushButton adds "custom" once.
  std::vector<std::string> made;
  QWidget* operator()(const QString& className, QWidget* parent, const QString& name) {
    QWidget* widget = nullptr;
    if (className == "QWidget") widget = new QWidget(parent);
    if (className == "QLabel") widget = new QLabel(parent);
    if (className == "QPushButton") widget = new QPushButton(parent);
    if (className == "QCheckBox") widget = new QCheckBox(parent);
    if (widget) {
      widget->setObjectName(name);
      made.push_back(name.toStdString());
    }
    return widget;
  }
};

// Hands over the finished root, which owns its children in the usual Qt way, or null when reading
// fails. The maker is passed by reference, as a copy would keep the recorded names to itself.
std::unique_ptr<QWidget> read(const char* text, Maker& maker) {
  QByteArray bytes(text);
  QBuffer file(&bytes);
  file.open(QIODevice::ReadOnly);
  return std::unique_ptr<QWidget>(qt::readDescription(file, std::ref(maker)));
}

TEST(DescriptionReader, MakesTheWidgetsWithTheirPropertiesLayoutsAndOrder) {
  // Declared before root, so that the widgets are destroyed while the platform still exists.
  QtTestPlatform platform;
  Maker maker;
  std::unique_ptr<QWidget> root = read(kDescription, maker);
  ASSERT_NE(root, nullptr);
  // The panel comes before first and cell, which stand inside its layouts. Its place after title,
  // hidden and custom follows the order in the text.
  EXPECT_EQ(maker.made, (std::vector<std::string>{"root", "title", "hidden", "custom", "panel",
                                                  "first", "cell"}))
      << "parents first, a widget's own children before those of its layout";
  // The description gives the place 5, 6 and the size 300 by 200. The place is dropped for the
  // root, while the title further down keeps both.
  EXPECT_EQ(root->size(), QSize(300, 200)) << "the top-level widget takes only the size";
  EXPECT_EQ(root->pos(), QPoint(0, 0));
  // These are no properties of QWidget itself, so they are kept as dynamic ones. Comparing whole
  // QVariants checks the type too: a number stays an integer and a double a double.
  EXPECT_EQ(root->property("tag"), QVariant(7));
  EXPECT_EQ(root->property("cornerRadius"), QVariant(2.5));
  EXPECT_EQ(root->property("masksToBounds"), QVariant(true));
  // The alpha comes from an attribute of the color element and the three other parts from its
  // children. QColor takes the alpha last.
  EXPECT_EQ(root->property("backgroundColor").value<QColor>(), QColor(10, 20, 30, 128));
  EXPECT_EQ(root->property("segues").toStringList(), (QStringList{"a=B", "c=D"}));

  auto* title = root->findChild<QLabel*>("title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->geometry(), QRect(1, 2, 100, 20));
  EXPECT_EQ(title->text(), "Hello");
  EXPECT_EQ(title->font().pointSize(), 15);
  EXPECT_TRUE(title->font().bold());
  // The description names just a size and a weight. The family must not be fixed by that, or the
  // label would stop following its parent's font.
  EXPECT_EQ(title->font().family(), root->font().family()) << "the rest of the font inherited";
  EXPECT_EQ(title->alignment(), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_TRUE(title->wordWrap());
  EXPECT_EQ(title->minimumSize(), QSize(40, 10));
  // Raising a widget moves it to the end of its parent's list of children. Without the z-order
  // entry the title would stand first, since it was made first, and the panel last.
  EXPECT_EQ(root->children().back(), title) << "raised by the z-order list";
  // isHidden() and not isVisible(): the root is not shown in this test, so isVisible() would be
  // false for the other labels too.
  EXPECT_TRUE(root->findChild<QLabel*>("hidden")->isHidden());
  EXPECT_NE(root->findChild<QPushButton*>("custom"), nullptr) << "made as the class it extends";

  auto* column = qobject_cast<QVBoxLayout*>(root->findChild<QWidget*>("panel")->layout());
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->spacing(), 3);
  // QMargins takes left, top, right and bottom. The four values 1, 2, 4 and 8 differ, so two
  // swapped sides would be noticed.
  EXPECT_EQ(column->contentsMargins(), QMargins(1, 2, 4, 8));
  ASSERT_EQ(column->count(), 3);
  EXPECT_EQ(column->itemAt(0)->widget()->objectName(), "first");
  ASSERT_NE(column->itemAt(1)->spacerItem(), nullptr);
  // The spacer is given as vertical, so it has to stretch in height and push its neighbours apart.
  EXPECT_EQ(column->itemAt(1)->spacerItem()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
  auto* grid = qobject_cast<QGridLayout*>(column->itemAt(2)->layout());
  ASSERT_NE(grid, nullptr);
  // Row 1 and column 2 are the item's own attributes, counted from zero. The cells before it stay
  // empty, so the position cannot come from counting items.
  QLayoutItem* cell = grid->itemAtPosition(1, 2);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->widget()->objectName(), "cell");
  EXPECT_EQ(cell->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
  // A layout is not a widget and cannot be a parent of one. Even in the nested grid the label
  // belongs to the panel, the widget that carries the outermost layout.
  EXPECT_EQ(cell->widget()->parentWidget()->objectName(), "panel");
}

// Reading gives either the whole tree or null. In the text that is cut short a widget has already
// begun when the error is met, so it must not be handed out. In the last case the maker does not
// know the class and no customwidgets entry names a base for it.
TEST(DescriptionReader, WhatIsNoDescriptionGivesNoWidget) {
  QtTestPlatform platform;
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"not XML", "widgets"},
      {"another root element", "<form><widget class=\"QWidget\"/></form>"},
      {"no widget", "<ui version=\"4.0\"><class>X</class></ui>"},
      {"cut short", "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"a\">"},
      {"an unknown class", "<ui version=\"4.0\"><widget class=\"Unknown\" name=\"a\"/></ui>"},
  };
  for (const auto& c : cases) {
    Maker maker;
    EXPECT_EQ(read(c.text, maker), nullptr) << c.name;
  }
}

}  // namespace
}  // namespace vantrel::testing
