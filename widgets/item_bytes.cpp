/*
 * Keeps each item's raw bytes in its user role beside the shown string and reads them back from
 * there, so the bytes pass through QByteArray unchanged even where the shown text cannot hold
 * them.
 */
#include "widgets/item_bytes.h"

#include "widgets/display_text.h"

namespace lumora {

QVariant bytesValue(const ByteText& text) {
    return QByteArray::fromStdString(text.str());
}

ByteText bytesOf(const QVariant& value) {
    return ByteText(value.toByteArray().toStdString());
}

QListWidgetItem* bytesItem(const ByteText& text) {
    auto* item = new QListWidgetItem(displayText(text));
    item->setData(kItemBytesRole, bytesValue(text));
    return item;
}

QTableWidgetItem* bytesTableItem(const ByteText& text) {
    auto* item = new QTableWidgetItem(displayText(text));
    item->setData(kItemBytesRole, bytesValue(text));
    return item;
}

void addBytesItem(QComboBox* box, const ByteText& text) {
    box->addItem(displayText(text), bytesValue(text));
}

ByteText itemBytes(const QListWidgetItem* item) {
    // A null item reads as the empty text, and so does an item without the role, whose empty
    // QVariant gives an empty byte array.
    return item ? bytesOf(item->data(kItemBytesRole)) : ByteText();
}

ByteText itemBytes(const QTableWidgetItem* item) {
    return item ? bytesOf(item->data(kItemBytesRole)) : ByteText();
}

ByteText itemBytes(const QComboBox* box, int index) {
    // The index is checked, so -1 (nothing selected) or an index past the end gives the empty
    // text.
    return index >= 0 && index < box->count() ? bytesOf(box->itemData(index, kItemBytesRole))
                                              : ByteText();
}

ByteText currentItemBytes(const QComboBox* box) {
    return itemBytes(box, box->currentIndex());
}

}  // namespace lumora
