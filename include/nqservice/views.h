// Data views over a symbol. Their slot tables are declared with the views themselves; until then a
// host only holds them as opaque pointers.
#ifndef NQSERVICE_VIEWS_H_
#define NQSERVICE_VIEWS_H_

namespace NQService {

class INQTickData;    // tick records of one tick kind
class INQHistData;    // history records of one period
class INQMinTick;     // minute records
class INQTickBuffer;  // raw tick buffer with minute bars and dump
class INQBarSeries;   // bar series of one period

}  // namespace NQService

#endif  // NQSERVICE_VIEWS_H_
