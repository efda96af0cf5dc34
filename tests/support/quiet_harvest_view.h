#pragma once

// A harvest's view that shows nothing: it holds the page box's text (how many listing pages to
// fetch) and lets every pause pass at once. For tests and benchmarks that only run a harvest.

#include "core/byte_text.h"
#include "harvest/harvest_context.h"

namespace lumora::fixture {

class QuietHarvestView : public HarvestView {
public:
    explicit QuietHarvestView(int pages = 1) : pageBox_(toText(pages)) {}

    ByteText pageBoxText() const override { return pageBox_; }
    void setPageBoxText(const ByteText& text) override { pageBox_ = text; }
    void setProgressText(const ByteText&) override {}
    void pause(int) override {}

private:
    ByteText pageBox_;
};

}  // namespace lumora::fixture
