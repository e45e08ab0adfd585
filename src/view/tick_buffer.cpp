#include "view/tick_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <new>

#include "accessor/accessor_registry.h"
#include "accessor/minute_bars.h"
#include "common/checked.h"
#include "common/record_alloc.h"
#include "common/shared_resources.h"
#include "log/log_file.h"
#include "symbol/quote.h"
#include "symbol/symbol.h"
#include "view/fetch_range.h"

namespace NQService {
namespace {

// Seconds a dump's log file waits before timed flushing; its Close writes everything long before.
constexpr std::int32_t kDumpFlushPeriod = 30;
// Dumps of one code and tick kind within one second that get names of their own; a later one
// answers 0.
constexpr int kDumpsPerName = 1000;

// An open folder, closed with its scope.
struct FolderHandle {
  explicit FolderHandle(int f) : fd(f) {}
  ~FolderHandle() {
    if (fd >= 0) ::close(fd);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  const int fd;
};

// Creates the empty file "<name>.log" in `folder` for a dump, without following a link and only
// when no file of that name exists; else the same with "<name>-2", "<name>-3", ... . Answers the
// name taken (without ".log"), or empty when none could be created.
std::string ReserveDumpName(int folder, const std::string& name) {
  for (int n = 1; n <= kDumpsPerName; ++n) {
    std::string candidate = n == 1 ? name : name + "-" + std::to_string(n);
    const int fd = ::openat(folder, (candidate + ".log").c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) break;
  }
  return std::string();
}

// The local time as "YYYYmmddHHMMSS"; empty when it cannot be had.
std::string LocalStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  char text[32];
  if (::localtime_r(&now, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local) == 0) {
    return std::string();
  }
  return text;
}

// The process's current directory; false when it cannot be read or is longer than PATH_MAX.
bool CurrentDirectory(std::string* out) {
  char path[PATH_MAX];
  if (::getcwd(path, sizeof path) == nullptr || path[0] != '/') return false;
  out->assign(path);
  return true;
}

}  // namespace

CNQTickBuffer::CNQTickBuffer(std::int32_t tick_kind, CNQSymbol* symbol)
    : tick_kind_(tick_kind), symbol_(symbol), records_(tick_kind, symbol) {}

CNQTickBuffer::~CNQTickBuffer() {
  quote_.reset();
  FreeMinuteBars();
  FreeBuffer();
}

std::int32_t CNQTickBuffer::Init() {
  try {
    quote_.reset(new (std::nothrow) CNQQuote(symbol_));
  } catch (...) {
    quote_.reset();
  }
  return quote_ != nullptr ? 1 : 0;
}

void CNQTickBuffer::Release() {
  NQ_CHECK_RELEASE("INQTickBuffer", symbol_);
  EndHostObject(this, "INQTickBuffer", std::int32_t{0}, static_cast<CNQSymbol*>(nullptr));
}

std::int32_t CNQTickBuffer::ReservedA() {
  NQ_CHECK_VIEW("INQTickBuffer", symbol_);
  return 0;
}

std::int32_t CNQTickBuffer::FreeBuffer() { return records_.FreeBuffer(); }

void CNQTickBuffer::FreeMinuteBars() {
  RecordFree(bars_);
  bars_ = nullptr;
  bar_count_ = 0;
  bar_capacity_ = 0;
  fold_mark_ = 0;
}

std::int32_t CNQTickBuffer::Reset() {
  NQ_CHECK_VIEW("INQTickBuffer", symbol_);
  FreeMinuteBars();
  FreeBuffer();
  return 0;
}

std::int32_t CNQTickBuffer::ClearBuffer(std::int32_t mode) {
  NQ_CHECK_VIEW("INQTickBuffer", symbol_);
  FreeMinuteBars();
  FreeBuffer();
  return symbol_ != nullptr ? symbol_->ClearBuffer(mode) : 0;
}

void CNQTickBuffer::UpdateData(std::int32_t mode) {
  NQ_CHECK_VIEW("INQTickBuffer", symbol_);
  if (symbol_ != nullptr) symbol_->UpdateData(mode);
}

std::int32_t CNQTickBuffer::RefreshQuote() {
  NQ_CHECK_VIEW("INQTickBuffer", symbol_);
  if (quote_ == nullptr) return 0;
  quote_->Refresh(1);
  return 1;
}

bool CNQTickBuffer::Find(std::int32_t* index, const CTickAccessor** accessor) const {
  if (symbol_ == nullptr) return false;
  const std::int32_t p = symbol_->FindTickKindIndex(tick_kind_);
  if (p < 0) return false;
  const CAccessorRegistry* registry = SharedAccessorRegistry();
  if (registry == nullptr) return false;
  const CTickAccessor* found = registry->GetTickAccessor(symbol_->TickRecordKind(p) - 1);
  if (found == nullptr) return false;
  *index = p;
  *accessor = found;
  return true;
}

bool CNQTickBuffer::HoldsData() const {
  return records_.RequestKind() == tick_kind_ && records_.buffer() != nullptr;
}

bool CNQTickBuffer::FirstRecordHasTime(const CTickAccessor* accessor) const {
  // HeldRecords() >= 1 means a read of the whole layout from record 1 stays inside the buffer.
  if (records_.HeldRecords() < 1) return false;
  return accessor->GetValue(records_.buffer(), TickField::kTime) != NO_VALUE;
}

std::int32_t CNQTickBuffer::BarStride(std::int32_t index) const {
  const std::int32_t size = MinuteBarSize(symbol_->TickRecordKind(index));
  return size > 0 ? size : records_.RecordSize();
}

std::int32_t CNQTickBuffer::RawLimit(std::int32_t index, std::int32_t stride) const {
  if (records_.buffer() == nullptr || stride <= 0) return 0;
  const std::int32_t limit = std::min(records_.CurrentIndexAt(index), records_.HeldRecords());
  return std::clamp(limit, 0, records_.capacity() / stride);
}

std::int32_t CNQTickBuffer::GetCount() {
  NQ_CHECK_VIEW("INQTickBuffer", symbol_);
  std::int32_t p = -1;
  const CTickAccessor* accessor = nullptr;
  if (!Find(&p, &accessor) || !HoldsData()) return 0;
  return FirstRecordHasTime(accessor) ? bar_count_ : records_.CurrentIndexAt(p);
}

std::int32_t CNQTickBuffer::GetRecordValue(std::int32_t index, std::int32_t field_id) {
  NQ_CHECK_VIEW("INQTickBuffer", symbol_);
  if (index < 0) return NO_VALUE;
  std::int32_t p = -1;
  const CTickAccessor* accessor = nullptr;
  if (!Find(&p, &accessor) || !HoldsData()) return NO_VALUE;
  if (accessor->HasMinuteBars() != 0) {
    // The fold keeps one bar slot free, so bar_count_ < bar_capacity_ whenever bars exist.
    if (bars_ == nullptr || index >= std::min(bar_count_, bar_capacity_)) return NO_VALUE;
    const auto* bar = static_cast<const std::uint8_t*>(bars_) +
                      static_cast<std::size_t>(index) * static_cast<std::size_t>(BarStride(p));
    return accessor->GetValue(bar, field_id);
  }
  if (index >= std::min(records_.CurrentIndexAt(p), records_.HeldRecords())) return NO_VALUE;
  return accessor->GetValue(records_.buffer() + static_cast<std::size_t>(index) *
                                                    static_cast<std::size_t>(records_.RecordSize()),
                            field_id);
}

std::int32_t CNQTickBuffer::Refresh(std::int32_t first, std::int32_t count) {
  NQ_CHECK_VIEW("INQTickBuffer", symbol_);
  TickFetchPoint point;
  if (!records_.Locate(quote_.get(), &point)) return 0;
  std::int32_t window_start = 0;
  std::int32_t window_count = 0;
  if (first == 0 && count == 0) {
    window_start = 1;
    window_count = point.latest;
  } else if (count == 1) {
    MergeFetchRange(fold_mark_, point.latest, 1, &window_start, &window_count);
  }
  const TickFetchResult fetched = records_.Fetch(point, window_start, window_count);
  if (fetched == TickFetchResult::kRefused) return 1;
  if (fetched == TickFetchResult::kEmptied) {
    // The proxy emptied the kind: the bars of its old records go too, and the next incremental
    // refresh folds the new records from the first one on.
    FreeMinuteBars();
    fold_mark_ = 1;
    return 1;
  }

  const bool rebuild = count != 1;
  if (rebuild && (window_start <= 0 || window_count <= 0)) {
    // Without a window the fetch asked for records 1 through the proxy's current index, which is
    // now the readable count, and the rebuild folds them all: the fold mark goes just past them,
    // so that the next incremental refresh neither folds the newest record a second time nor
    // skips the records that arrive before it.
    window_start = 1;
    window_count = records_.RequestCount();
  }
  FoldMinuteBars(window_start, window_count, rebuild);
  return 1;
}

void CNQTickBuffer::FoldMinuteBars(std::int32_t start, std::int32_t count, bool rebuild) {
  std::int32_t p = -1;
  const CTickAccessor* accessor = nullptr;
  if (!Find(&p, &accessor)) return;
  if (accessor->HasMinuteBars() == 0) return;

  const std::uint8_t* raw = records_.buffer();
  const std::int32_t stride = BarStride(p);
  // The fold reads record 1 whenever it starts the bars, and records at `stride` bytes each.
  const std::int32_t limit = RawLimit(p, stride);
  if (rebuild) {
    FreeMinuteBars();
    if (raw != nullptr && records_.capacity() >= stride) {
      accessor->BuildMinuteBars(raw, 0, limit, &bars_, &bar_count_, &bar_capacity_);
    }
  } else if (count > 0 && std::int64_t{start} + count > fold_mark_) {
    const std::int64_t from = std::int64_t{start} - 1;
    const std::int64_t upto = std::min<std::int64_t>(from + count, limit);
    if (raw != nullptr && from >= 0 && upto > from) {
      accessor->BuildMinuteBars(raw, static_cast<std::int32_t>(from),
                                static_cast<std::int32_t>(upto - from), &bars_, &bar_count_,
                                &bar_capacity_);
    }
  }
  RaiseMark(&fold_mark_, start, count);
}

std::string CNQTickBuffer::DumpFileName(const std::string& stamp, const std::string& code,
                                        std::int32_t tick_kind) {
  std::string safe = code;
  for (char& c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  return stamp + "-" + safe + "-" + std::to_string(tick_kind);
}

std::int32_t CNQTickBuffer::Dump() {
  NQ_CHECK_VIEW("INQTickBuffer", symbol_);
  std::int32_t p = -1;
  const CTickAccessor* accessor = nullptr;
  if (!Find(&p, &accessor) || !HoldsData()) return 0;
  try {
    std::string directory;
    if (!CurrentDirectory(&directory)) return 0;
    if (directory.back() != '/') directory += '/';
    directory += "Log";
    // The name is taken before the lines are written, by creating its file exclusively, so that
    // dumps within one second never share a file. The log file then appends to it.
    ::mkdir(directory.c_str(), 0777);
    const FolderHandle folder(
        ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) return 0;
    const std::string name =
        ReserveDumpName(folder.fd, DumpFileName(LocalStamp(), symbol_->GetCode(), tick_kind_));
    if (name.empty()) return 0;
    bool written = false;
    bool refused = true;
    try {
      CLogFile log(directory.c_str(), name.c_str(), kDumpFlushPeriod);
      refused = log.IsRefused();
      if (!refused) {
        if (FirstRecordHasTime(accessor)) {
          accessor->DumpRecords(&log, bars_, bars_ != nullptr ? bar_count_ : 0);
        } else {
          accessor->DumpRecords(&log, records_.buffer(), RawLimit(p, BarStride(p)));
        }
      }
      written = log.Close();
    } catch (...) {
      written = false;
    }
    // A kind that prints no lines leaves no file, nor does a dump that wrote nothing.
    struct stat status;
    const std::string file = name + ".log";
    if (::fstatat(folder.fd, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_size == 0) {
      ::unlinkat(folder.fd, file.c_str(), 0);
    }
    return !refused && written ? 1 : 0;
  } catch (...) {
    // The log file or the texts could not be created: nothing was written.
    return 0;
  }
}

}  // namespace NQService
