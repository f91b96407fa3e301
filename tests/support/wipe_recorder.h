// Records every wipe through wipe_test::Observer: what each region held just
// before it was overwritten, and whether it held only zeros just after. While
// one is alive it is the observer; tests only.
#pragma once

#include "wipe.h"

#include <QByteArray>
#include <QList>

struct WipedRegion {
    const void* address = nullptr;
    QByteArray before;
    bool zeroAfter = false;
};

class WipeRecorder {
public:
    WipeRecorder() {
        current() = this;
        wipe_test::Observer = &observe;
    }
    ~WipeRecorder() {
        wipe_test::Observer = nullptr;
        current() = nullptr;
    }
    WipeRecorder(const WipeRecorder&) = delete;
    WipeRecorder& operator=(const WipeRecorder&) = delete;

    QList<WipedRegion> regions;

    // Regions that held `secret` (anywhere in them) before they were wiped.
    int wipedHolding(const QByteArray& secret) const {
        int n = 0;
        for (const WipedRegion& r : regions)
            if (r.before.contains(secret)) ++n;
        return n;
    }
    bool allZeroAfter() const {
        for (const WipedRegion& r : regions)
            if (!r.zeroAfter) return false;
        return true;
    }

private:
    static WipeRecorder*& current() {
        static WipeRecorder* recorder = nullptr;
        return recorder;
    }
    static void observe(const void* data, std::size_t size, bool wiped) {
        WipeRecorder* self = current();
        if (!self) return;
        const QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
        if (!wiped) {
            self->regions.append({data, bytes, false});
            return;
        }
        self->regions.last().zeroAfter = bytes.count('\0') == bytes.size();
    }
};
