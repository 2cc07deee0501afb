// The stream side of TCPSocket: framing with 0x05, the non-blocking send and
// receive steps of its task, and the blocking operations of the proxy tunnel.
#include "transport/tcpsocket.h"

#include "base/tthrottledline.h"
#include "base/ttimings.h"
#include "core/p2pgenericmessage.h"
#include "log/p2plog.h"
#include "log/tassert.h"
#include "platform/tnosignalsend.h"
#include "transport/p2prawdatabuffer.h"
#include "transport/p2prawdatamessage.h"
#include "transport/socketpollset.h"
#include "transport/socketpollsetbucket.h"
#include "transport/tcpsocketpartialdatastream.h"

#include <apr_poll.h>
#include <apr_portable.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {
const char kTerminator = 0x05;
// Lines anyone who reaches the peer port can cause once per connection: each
// at most once a period for the whole process, counting the connections.
TThrottledLine g_writeFailed{TTimings::P2PHandshakeLogPeriod, {"connection"}};
TThrottledLine g_frameTooLarge{TTimings::P2PHandshakeLogPeriod, {"connection"}};
// The buffer each worker reads into.
const size_t kScratchBytes = 64 * 1024;

bool wouldBlock(apr_status_t status)
{
    return APR_STATUS_IS_EAGAIN(status) || APR_STATUS_IS_TIMEUP(status);
}

// Writes once through the socket's descriptor with write(handle, sent);
// length: how much went.
template <typename Write>
apr_status_t writeOnce(const std::shared_ptr<APRSocket>& socket, size_t& length, Write write)
{
    apr_os_sock_t handle;
    const apr_status_t status = apr_os_sock_get(&handle, socket->GetSocket());
    if (status != APR_SUCCESS) {
        length = 0;
        return status;
    }
    size_t sent = 0;
    const int error = write(handle, sent);
    length = sent;
    return error == 0 ? APR_SUCCESS : APR_FROM_OS_ERROR(error);
}
}

apr_status_t TCPSocket::_Send(const std::shared_ptr<APRSocket>& socket, const char* bytes, size_t& length)
{
    const size_t wanted = length;
    return writeOnce(socket, length,
                     [&](apr_os_sock_t handle, size_t& sent) { return TNoSignalSend::send(handle, bytes, wanted, sent); });
}

apr_status_t TCPSocket::_SendFrameRest(const std::shared_ptr<APRSocket>& socket, size_t& length)
{
    // The frame is the message's text and the terminator, written together
    // from where they are: no framed copy of the text. Once the text is out,
    // its piece is empty and the terminator goes alone.
    const char* const text = _currentText.data();
    const size_t textLength = _currentText.size();
    const size_t done = std::min(_bytesSent, textLength);
    return writeOnce(socket, length, [&](apr_os_sock_t handle, size_t& sent) {
        return TNoSignalSend::send(handle, text + done, textLength - done, &kTerminator, 1, sent);
    });
}

void TCPSocket::_ReleaseText()
{
    _currentText.clear();
    // A long text's room goes back.
    if (_currentText.capacity() > kKeptTextBytes)
        std::string().swap(_currentText);
}

void TCPSocket::_NotifySent(const std::shared_ptr<P2PGenericMessage>& message)
{
    for (auto it = Walk(); !it.IsDone(); it.Next())
        if (std::shared_ptr<SocketCallbackInterface> observer; it.Get(observer))
            observer->OnSocketMessageSent(message);
}

void TCPSocket::_NotifyReceived(const char* bytes, size_t length)
{
    // The frame's copy is made only for an observer that keeps it, and once.
    std::shared_ptr<P2PGenericMessage> message;
    for (auto it = Walk(); !it.IsDone(); it.Next()) {
        std::shared_ptr<SocketCallbackInterface> observer;
        if (!it.Get(observer) || observer->OnSocketFrameReceived(bytes, length))
            continue;
        if (!message)
            message = std::make_shared<P2PRawDataMessage>(bytes, length);
        observer->OnSocketMessageReceived(message);
    }
}

int TCPSocket::_SendDataNonBlocking()
{
    TSMutex::ScopedLock lock(_mutex);
    for (;;) {
        if (!_currentMessage) {
            if (!_sendQueue.TryPop(_currentMessage)) {
                _currentMessage.reset();
                _ReleaseText();
                return 0;
            }
            _currentMessage->SerialiseInto(_currentText);
            _bytesSent = 0;
        }
        std::shared_ptr<APRSocket> socket = _aprSocket;
        if (!socket) {
            LOG4CXX_ERROR(_logger, "TCPSocket::_SendDataNonBlocking called with _aprSocket being NULL");
            _FailUnsent();
            return 1;
        }
        const size_t total = _currentText.size() + 1;
        size_t length = 0;
        const apr_status_t status = _SendFrameRest(socket, length);
        _bytesSent += length;
        if (_bytesSent == total) {
            std::shared_ptr<P2PGenericMessage> sent = _currentMessage;
            _currentMessage.reset();
            _ReleaseText();
            _NotifySent(sent);
        }
        if (wouldBlock(status)) {
            LOG4CXX_TRACE(_logger, "When writing data got temporarily busy response, stopping for now, written "
                                       << _bytesSent << " bytes out of " << total);
            return 2;
        }
        if (status != APR_SUCCESS) {
            g_writeFailed.note([&](const TThrottledLine::Since& since) {
                LOG4CXX_WARN(_logger, "Socket write failed, written " << _bytesSent << " bytes out of " << total
                                                                      << " and have " << _sendQueue.Size()
                                                                      << " messages in queue, the received error is "
                                                                      << _ErrorText(status) << since);
            });
            _CloseSocket();
            return 1;
        }
        LOG4CXX_TRACE(_logger, "Successfully written " << _bytesSent << " bytes out of " << total);
    }
}

int TCPSocket::_ReceiveAvailable(size_t maxReads)
{
    TSMutex::ScopedLock lock(_mutex);
    _readPending = false;
    if (!_active)
        return 1;
    // Frames are cut out of the worker's own buffer; only the start of a
    // frame still to come is kept with the socket, so an idle socket holds
    // no more than that and a read allocates nothing. That start goes in
    // front of the worker's buffer again, so that each read takes as much
    // as the buffer has room for, not one frame at a time. A receiver that
    // reads another socket on this thread meanwhile gets a buffer of its own.
    thread_local PartialDataStream scratch(kScratchBytes);
    thread_local bool scratchInUse = false;
    PartialDataStream* stream = _partialDataStream.get();
    if (!stream && scratchInUse) {
        _partialDataStream = std::make_shared<PartialDataStream>(1000);
        stream = _partialDataStream.get();
    }
    bool usingScratch = false;
    if (!scratchInUse && (!stream || stream->GetLength() <= kScratchBytes / 4)) {
        scratch.Clear();
        if (stream)
            scratch.TakeFrom(*stream);
        stream = &scratch;
        usingScratch = scratchInUse = true;
    }
    struct Release {
        bool& inUse;
        const bool& using_;
        ~Release() { if (using_) inUse = false; }
    } release{scratchInUse, usingScratch};
    int result = 0;
    for (size_t reads = 0; result == 0 && reads < maxReads && _IsActive(); ++reads) {
        // The worker's buffer never grows: a longer frame moves to the socket's.
        if (usingScratch && stream->GetFreeLength() < kScratchBytes / 4) {
            _partialDataStream = stream->CopyRest();
            stream = _partialDataStream.get();
            usingScratch = scratchInUse = false;
        }
        stream->EnsureSpace();
        const size_t asked = stream->GetFreeLength();
        size_t length = asked;
        result = _Read(stream->GetFree(), length);
        if (result == 1) {
            _partialDataStream.reset();
            return 1;
        }
        if (result == 0 && length > 0) {
            LOG4CXX_TRACE(_logger, "Read " << length << " bytes");
            stream->Added(length);
            if (!_ExtractMessages(*stream)) {
                _partialDataStream.reset();
                return 1;
            }
        }
        // A short read took all there was; what comes later reports the
        // socket again, so no read is spent to hear that it would block.
        if (result == 0 && length < asked)
            break;
    }
    LOG4CXX_TRACE(_logger, "Nothing more to read now");
    // The pollset left the socket out since it reported it; what came after
    // this read reports it again.
    if (_aprSocket)
        _pollset->ResumeSocket(_aprSocket, APR_POLLIN);
    if (usingScratch) {
        if (stream->GetLength() > 0)
            stream->KeepRestIn(_partialDataStream);
        else
            _partialDataStream.reset();
    } else if (_partialDataStream && _partialDataStream->GetLength() == 0) {
        _partialDataStream.reset();
    } else if (_partialDataStream && _partialDataStream->GetCapacity() > kScratchBytes &&
               _partialDataStream->GetLength() < _partialDataStream->GetCapacity() / 4) {
        // What is left of a long frame's buffer goes back.
        _partialDataStream = _partialDataStream->CopyRest();
    }
    return _partialDataStream ? 2 : 0;
}

int TCPSocket::_Read(char* buffer, size_t& length)
{
    if (!_aprSocket) {
        LOG4CXX_ERROR(_logger, "TCPSocket::_Read called with _aprSocket being NULL, race condition");
        length = 0;
        return 1;
    }
    apr_size_t count = length;
    const apr_status_t status = apr_socket_recv(_aprSocket->GetSocket(), buffer, &count);
    length = count;
    if (count > 0)
        _heard = true;
    if (status == APR_SUCCESS)
        return 0;
    if (wouldBlock(status))
        return 2;
    P2PLog(_logger, 1, "Unable to read %i %s", status, _ErrorText(status).c_str());
    _CloseSocket();
    return 1;
}

bool TCPSocket::_ExtractMessages(PartialDataStream& stream)
{
    const char* data = stream.GetData();
    const size_t length = stream.GetLength();
    size_t frameStart = 0;
    bool found = false;
    // Earlier reads were scanned already; no terminator is in them.
    for (size_t i = stream.GetScanned(); i < length; ++i) {
        const void* next = std::memchr(data + i, kTerminator, length - i);
        if (!next)
            break;
        i = static_cast<const char*>(next) - data;
        found = true;
        if (i - frameStart > _frameLimit)
            break;
        _NotifyReceived(data + frameStart, i - frameStart);
        SocketPollsetBucket::NoteMessageRead();
        frameStart = i + 1;
        if (!_IsActive())
            return false;
    }
    const size_t rest = length - frameStart;
    if (rest > _frameLimit) {
        g_frameTooLarge.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_WARN(_logger, "Frame of more than " << _frameLimit << " bytes, closing socket" << since);
        });
        _CloseSocket();
        return false;
    }
    if (!found) {
        stream.SetScanned(length);
        return true;
    }
    stream.Consume(frameStart);
    return true;
}

bool TCPSocket::BlockingWrite(const char* bytes, unsigned length)
{
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_TRACE(_logger, "Blocking write called");
    if (!_IsActive())
        return false;
    return _WriteBlocking(bytes, length);
}

bool TCPSocket::_WriteBlocking(const char* bytes, size_t length)
{
    std::shared_ptr<APRSocket> socket = _aprSocket;
    if (!socket) {
        LOG4CXX_ERROR(_logger, "Empty APRSocket in _WriteBlocking, this indicates a bug");
        return false;
    }
    apr_pollfd_t descriptor{};
    descriptor.p = _memoryPool->get();
    descriptor.desc_type = APR_POLL_SOCKET;
    descriptor.reqevents = APR_POLLOUT;
    descriptor.desc.s = socket->GetSocket();
    // About 28000 bytes a second, but never less than the minimum.
    const apr_time_t deadline =
        apr_time_now() + std::max<int64_t>(TTimings::scaled(static_cast<int64_t>(length / 28000) * APR_USEC_PER_SEC),
                                           TTimings::get(TTimings::P2PBlockingWriteMinDeadline));
    while (length > 0) {
        size_t written = length;
        apr_status_t status = _Send(socket, bytes, written);
        if (wouldBlock(status)) {
            for (int polls = 0; polls < 10 && apr_time_now() < deadline; ++polls) {
                apr_int32_t ready = 0;
                if (apr_poll(&descriptor, 1, &ready, TTimings::get(TTimings::P2PBlockingWritePollStep)) ==
                    APR_SUCCESS) {
                    status = APR_SUCCESS;
                    P2PLog(_logger, 1, "apr_poll exited after %i seconds", polls);
                    break;
                }
            }
        }
        if (status != APR_SUCCESS) {
            P2PLog(_logger, 4, "Failed sending message, error: %s", _ErrorText(status).c_str());
            if (apr_time_now() >= deadline)
                LOG4CXX_ERROR(_logger, "Timeout on send");
            _CloseSocket();
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

bool TCPSocket::BlockUntilCanRead(int64_t timeout)
{
    LOG4CXX_TRACE(_logger, "BlockUntilCanRead called");
    // No socket lock: the owner waits here before any task of the socket runs.
    std::shared_ptr<APRSocket> socket = _GetAprSocket();
    if (!socket)
        return false;
    apr_pollfd_t descriptor{};
    descriptor.p = _memoryPool->get();
    descriptor.desc_type = APR_POLL_SOCKET;
    descriptor.reqevents = APR_POLLIN | APR_POLLPRI;
    descriptor.desc.s = socket->GetSocket();
    apr_int32_t ready = 0;
    return apr_poll(&descriptor, 1, &ready, timeout) == APR_SUCCESS;
}

int TCPSocket::ReadUntilSubstring(std::vector<char>& out, size_t initialSize, size_t maximum, const char* substring1,
                                  size_t length1, const char* substring2, size_t length2)
{
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_TRACE(_logger, "ReadUntilSubstring called");
    return _ReadUntil(out, initialSize, maximum, substring1, length1, substring2, length2);
}

int TCPSocket::ReadUntilTerminator(std::vector<char>& out, size_t initialSize, size_t maximum, char terminator)
{
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_TRACE(_logger, "ReadUntilTerminator called");
    const int count = _ReadUntil(out, initialSize, maximum, &terminator, 1, nullptr, 0);
    if (count == 0)
        return 0;
    out[count - 1] = 0;
    return count - 1;
}

int TCPSocket::_ReadUntil(std::vector<char>& out, size_t initialSize, size_t maximum, const char* substring1,
                          size_t length1, const char* substring2, size_t length2)
{
    TASSERT(_logger, substring1!=NULL && length1>0);
    TASSERT(_logger, substring2==NULL || length2>0);
    if (!_IsActive())
        return 0;
    std::vector<char> buffer(std::max<size_t>(initialSize, 1));
    size_t count = 0;
    const char* matching = nullptr;  // the substring of a partial match
    size_t matchLength = 0;
    size_t matched = 0;
    bool complete = false;
    int result = 0;
    while (_IsActive() && result == 0 && count < maximum && !complete) {
        if (count == buffer.size())
            buffer.resize(buffer.size() + 1000);
        size_t oneByte = 1;
        result = _Read(&buffer[count], oneByte);
        if (result == 2 && count > 0 && IsConnected()) {
            LOG4CXX_WARN(_logger, "Was unable to read on the first try, sleeping before trying again");
            std::this_thread::sleep_for(std::chrono::microseconds(TTimings::get(TTimings::P2PReadRetryWait)));
            oneByte = 1;
            result = _Read(&buffer[count], oneByte);
        }
        if (result != 0 || oneByte == 0)
            continue;
        TASSERT(_logger, oneByte==1);
        const char byte = buffer[count];
        if (!matching) {
            if (byte == substring1[0]) {
                matching = substring1;
                matchLength = length1;
                matched = 1;
            } else if (substring2 && byte == substring2[0]) {
                matching = substring2;
                matchLength = length2;
                matched = 1;
            }
        } else if (byte == matching[matched]) {
            ++matched;
        } else {
            // The byte that ends a partial match starts no new one.
            matching = nullptr;
            matched = 0;
        }
        complete = matching && matched == matchLength;
        ++count;
    }
    buffer.resize(count);
    out.swap(buffer);
    if (complete) {
        P2PLog(_logger, 1, "Read a message of length %i", static_cast<int>(count));
        return static_cast<int>(count);
    }
    if (count > 0)
        LOG4CXX_ERROR(_logger, "Problem reading from socket");
    return 0;
}
