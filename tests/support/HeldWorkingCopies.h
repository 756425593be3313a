#pragma once

#include "PlugInDocumentModel.h"

#include <QSemaphore>

#include <memory>

namespace TestSupport {

// Holds an open's working copies on their thread, before the first one, until released or
// until this object goes, so that a test can act on the document while it is busy.
class HeldWorkingCopies
{
public:
    HeldWorkingCopies()
    {
        PlugInWorkingCopies::setStartHook([started = m_started, goOn = m_goOn] {
            started->release();
            goOn->acquire();
        });
    }
    ~HeldWorkingCopies()
    {
        m_goOn->release(100);
        PlugInWorkingCopies::setStartHook({});
    }
    HeldWorkingCopies(const HeldWorkingCopies &) = delete;
    HeldWorkingCopies &operator=(const HeldWorkingCopies &) = delete;

    // Whether the copies came to the hold within the time.
    bool waitUntilHeld(int milliseconds = 5000) { return m_started->tryAcquire(1, milliseconds); }
    void release() { m_goOn->release(); }

private:
    std::shared_ptr<QSemaphore> m_started = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_goOn = std::make_shared<QSemaphore>();
};

} // namespace TestSupport
