// Two steps of a sequence of items, overlapped: a producer on a second
// thread prepares item k + 1 while the calling thread consumes item k. Two
// slots take turns (item k lives in slot k mod 2), so the producer is never
// more than two items ahead, and the consumer sees the items in order. The
// caller owns what the slots hold; the pipeline only says whose turn it is.
#pragma once

#include <functional>

// prepare(slot) fills slot with the next item and returns true when that was
// the last one; consume(slot, last) uses it, on the calling thread, and the
// slot is the producer's again once consume returns. Returns false, with
// nothing done, when no thread could be started (the caller then does both
// steps itself). A failure on either side stops the other; once the producer
// has been joined the first exception reaches the caller.
bool runTwoSlotPipeline(const std::function<bool(unsigned slot)>& prepare,
                        const std::function<void(unsigned slot, bool last)>& consume);
