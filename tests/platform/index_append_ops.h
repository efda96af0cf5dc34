#pragma once

// The operations of the index kill test, shared by the test and the program it kills.

#include "core/byte_text.h"
#include "core/gbk.h"

namespace lumora::fixture {

inline ByteText indexSection() {
    return gbk("小说");
}
inline ByteText counterKey() {
    return gbk("计数");
}
inline bool isCounterOp(int i) {
    return i % 16 == 15;
}

struct IndexOp {
    ByteText key, value;
};

// Operation i: a new title whose archive path is as long as a real one, or the counter set to i.
inline IndexOp indexOp(int i) {
    if (isCounterOp(i))
        return {counterKey(), toText(i)};
    const ByteText title = gbk("第") + toText(i) + gbk("部斗破苍穹");
    return {title, gbk("/home/reader/Lumora/小说/完本/玄幻小说/") + title + gbk(".rar")};
}

}  // namespace lumora::fixture
