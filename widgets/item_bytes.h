#pragma once

// List, combo and table items keep the GBK bytes they show: the QString on screen may not give
// them back unchanged (bytes that are not GBK show as U+FFFD), so they are read back from here.

#include <QComboBox>
#include <QListWidgetItem>
#include <QTableWidgetItem>

#include "core/byte_text.h"

namespace lumora {

inline constexpr int kItemBytesRole = Qt::UserRole;

QVariant bytesValue(const ByteText& text);
ByteText bytesOf(const QVariant& value);

// A new item that shows the text and keeps its bytes.
QListWidgetItem* bytesItem(const ByteText& text);
QTableWidgetItem* bytesTableItem(const ByteText& text);
void addBytesItem(QComboBox* box, const ByteText& text);

// The bytes kept on an item; the empty text for no item.
ByteText itemBytes(const QListWidgetItem* item);
ByteText itemBytes(const QTableWidgetItem* item);
ByteText itemBytes(const QComboBox* box, int index);
// The bytes of the selected item of a combo box; the empty text when none is selected.
ByteText currentItemBytes(const QComboBox* box);

}  // namespace lumora
