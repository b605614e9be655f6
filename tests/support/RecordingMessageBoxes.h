#pragma once

#include "MessageBoxes.h"

#include <QStringList>
#include <vector>

namespace t7k5::test {

// Message boxes for tests: each box is recorded and "OK" is pressed at once.
class RecordingMessageBoxes final : public MessageBoxes {
public:
    void show(const MessageBox& box) override { shown.push_back(box); }

    QStringList texts() const {
        QStringList out;
        for (const auto& b : shown)
            out << b.text;
        return out;
    }
    void clear() { shown.clear(); }

    std::vector<MessageBox> shown;
};

} // namespace t7k5::test
