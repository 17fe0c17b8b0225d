// Print: the parts of libcups that printing uses, each held by an owner that frees it.

#include "print/Cups.h"

#include "vornel/Error.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace vornel::detail {
namespace {

// Wraps the libcups calls printing needs in owners whose destructors free what libcups hands out.
// A CupsConnection comes first; a CupsDestination is built over it, asks the printer about itself
// once and keeps the answer as a Printer. jobStatus sends its own IPP request over the same kind
// of connection and turns the answer into a JobStatus. Failures leave as Error with libcups's last
// words as detail, which must be read before another libcups call can replace them. QuietPipes
// stands apart and changes only the signal mask of the thread it lives on.
constexpr int kConnectMilliseconds = 30000;

/// A job's IPP state as told here: a job that a stopped printer keeps waiting is stopped.
JobState jobStateOf(int state, bool printerStopped)
{
    // A held job stays Held even on a stopped printer; only processing, pending and unknown states
    // give way to Stopped. Pending with a stopped printer is Stopped, without one Pending.
    switch (state) {
    case IPP_JSTATE_HELD:
        return JobState::Held;
    case IPP_JSTATE_PROCESSING:
        return printerStopped ? JobState::Stopped : JobState::Processing;
    case IPP_JSTATE_STOPPED:
        return JobState::Stopped;
    case IPP_JSTATE_CANCELED:
        return JobState::Canceled;
    case IPP_JSTATE_ABORTED:
        return JobState::Aborted;
    case IPP_JSTATE_COMPLETED:
        return JobState::Completed;
    default:
        return printerStopped ? JobState::Stopped : JobState::Pending;
    }
}

bool holds(ipp_attribute_t* attribute, const char* value)
{
    // The null check comes first, so an answer that lacks the attribute counts as not holding the
    // value.
    return attribute && ippContainsString(attribute, value);
}

// A null attribute gives an empty list, and values that are not strings are left out. The order is
// kept, which describe() relies on when it takes the front as the default.
std::vector<std::string> valuesOf(ipp_attribute_t* attribute)
{
    std::vector<std::string> values;
    for (int i = 0; attribute && i < ippGetCount(attribute); ++i)
        if (const char* value = ippGetString(attribute, i, nullptr))
            values.emplace_back(value);
    return values;
}

/// An IPP response, deleted with it.
struct Response {
    // Null when the request got no answer; ippDelete accepts that, but readers must check it
    // first.
    ipp_t* ipp;
    ~Response() { ippDelete(ipp); }
};

} // namespace

std::string cupsWords()
{
    // A std::string must not be built from null, so no words at all become an empty string.
    const char* words = cupsLastErrorString();
    return words ? words : "";
}

QuietPipes::QuietPipes()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The old mask is kept so that the destructor restores it rather than simply unblocking: a
    // caller that already held SIGPIPE back still does afterwards.
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
}

QuietPipes::~QuietPipes()
{
    // A SIGPIPE raised while it was held back is taken here, so that none is left to end the
    // program once it is let through again.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    const timespec now{};
    // The zero timeout makes sigtimedwait return at once, so the destructor cannot hang if another
    // thread takes the signal between the two calls.
    while (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1 &&
           sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
    // This has to come last: letting SIGPIPE through with one still pending would deliver it at
    // once.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

CupsConnection::CupsConnection(const std::string& printer)
    : http_(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         kConnectMilliseconds, nullptr))
{
    // Throwing here leaves nothing to close, since the destructor does not run for an object whose
    // constructor failed.
    if (!http_)
        throw Error(ErrorKind::PrintFailed, printer, Cause::NoServer).withDetail(cupsWords());
}

// The connect runs first, under its own limit of 30 seconds. libcups then keeps this object's
// address for the callback, so the object must not move; copying is deleted for that too.
CupsConnection::CupsConnection(const std::string& printer, const std::atomic<bool>* cancel)
    : CupsConnection(printer)
{
    cancel_ = cancel;
    connected_ = std::chrono::steady_clock::now();
    // Without a callback libcups waits for a silent server for minutes; with one it asks again
    // every quarter of a second whether to go on waiting.
    httpSetTimeout(http_, 0.25, &CupsConnection::keepWaiting, this);
}

// Returns 1 to go on waiting and 0 to give up. Time counts from the connection, not from the last
// answer, so all questions asked over it share one allowance: a server that falls silent after 14
// seconds gets about one more. Without a cancel flag only the time limit applies.
int CupsConnection::keepWaiting(http_t*, void* connection)
{
    const auto* self = static_cast<const CupsConnection*>(connection);
    if (self->cancel_ && self->cancel_->load())
        return 0;
    const std::chrono::duration<double> waited =
        std::chrono::steady_clock::now() - self->connected_;
    return waited.count() < kLookupSeconds ? 1 : 0;
}

CupsConnection::~CupsConnection()
{
    httpClose(http_);
}

CupsDestination::CupsDestination(const CupsConnection& connection, const std::string& name)
{
    // "office/duplex" gives the queue "office" and the instance "duplex". Without a slash substr
    // takes the whole name and the instance is empty, which is passed on as null. An empty name is
    // passed as null too, which asks for the default destination.
    const auto slash = name.find('/');
    const std::string queue = name.substr(0, slash);
    const std::string instance = slash == std::string::npos ? "" : name.substr(slash + 1);
    dest_ = cupsGetNamedDest(connection.http(), name.empty() ? nullptr : queue.c_str(),
                             instance.empty() ? nullptr : instance.c_str());
    if (!dest_)
        throw Error(ErrorKind::PrintFailed, name, Cause::NoPrinter).withDetail(cupsWords());
    info_ = cupsCopyDestInfo(connection.http(), dest_);
    if (!info_) {
        // The words are copied before the next libcups call can change them. dest_ is freed by
        // hand because the destructor does not run when the constructor throws.
        const std::string words = cupsWords();
        cupsFreeDests(1, dest_);
        throw Error(ErrorKind::PrintFailed, name, Cause::NoPrinter).withDetail(words);
    }
    printer_ = describe(connection.http(), dest_, info_);
}

CupsDestination::~CupsDestination()
{
    cupsFreeDestInfo(info_);
    cupsFreeDests(1, dest_);
}

std::string destinationName(const cups_dest_t& dest)
{
    std::string name = dest.name;
    if (dest.instance)
        name += std::string("/") + dest.instance;
    return name;
}

// With info null this stops after the name, description and default flag. media then stays empty,
// which paperListing() answers with Unknown rather than NotListed.
Printer describe(http_t* http, cups_dest_t* dest, cups_dinfo_t* info)
{
    Printer printer;
    printer.name = destinationName(*dest);
    if (const char* text = cupsGetOption("printer-info", dest->num_options, dest->options))
        printer.description = text;
    printer.isDefault = dest->is_default != 0;
    if (!info)
        return printer;
    const auto sides = valuesOf(cupsFindDestSupported(http, dest, info, CUPS_SIDES));
    // Either binding edge counts: "two-sided-long-edge" or "two-sided-short-edge" alone is enough.
    printer.bothSides = std::any_of(sides.begin(), sides.end(), [](const std::string& side) {
        return side.starts_with("two-sided");
    });
    printer.media = valuesOf(cupsFindDestSupported(http, dest, info, CUPS_MEDIA));
    if (const auto media = valuesOf(cupsFindDestDefault(http, dest, info, CUPS_MEDIA));
        !media.empty())
        printer.defaultMedia = media.front();
    return printer;
}

CupsOptions::~CupsOptions()
{
    cupsFreeOptions(count_, options_);
}

void CupsOptions::add(const char* name, const std::string& value)
{
    // libcups may move the array as it grows, so the pointer and the returned count must be
    // updated together. It copies name and value, and a name added twice keeps the later value.
    count_ = cupsAddOption(name, value.c_str(), count_, &options_);
}

JobStatus jobStatus(const CupsConnection& connection, const CupsDestination& destination, int job)
{
    static const char* const kAttributes[] = {"job-state", "job-state-reasons",
                                              "job-printer-state-message"};
    char uri[HTTP_MAX_URI];
    // Job 42 gets the path /jobs/42. The host here only forms the job's name; the request travels
    // over the connection already open.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/jobs/%d", job);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kAttributes)), nullptr, kAttributes);
    // cupsDoRequest frees the request whether or not it succeeds, so only the response needs an
    // owner.
    const Response response{cupsDoRequest(connection.http(), request, "/")};
    // No response and a response without a job-state enum are treated alike: the state is unknown,
    // so the call throws.
    ipp_attribute_t* state =
        response.ipp ? ippFindAttribute(response.ipp, "job-state", IPP_TAG_ENUM) : nullptr;
    if (!state)
        throw Error(ErrorKind::PrintFailed, destination.printer().name, Cause::NoServer)
            .withDetail(cupsWords());
    ipp_attribute_t* reasons = ippFindAttribute(response.ipp, "job-state-reasons", IPP_TAG_KEYWORD);
    JobStatus status;
    status.job = job;
    // reasons may be null, which reads as a printer that is not stopped. A processing job with
    // "printer-stopped" among its reasons is told as Stopped.
    status.state = jobStateOf(ippGetInteger(state, 0), holds(reasons, "printer-stopped"));
    if (ipp_attribute_t* message =
            ippFindAttribute(response.ipp, "job-printer-state-message", IPP_TAG_TEXT))
        if (const char* text = ippGetString(message, 0, nullptr))
            status.message = text;
    return status;
}

} // namespace vornel::detail
