// The writing half of the chat API client: sends, uploads and message actions.
#include "core/chat/customer_chat_service.h"

#include "core/helper/iso_time.h"
#include "core/helper/variant_kinds.h"
#include "core/helper/wire_reading.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/network/http_types.h"

#include <QFileInfo>

#include <cmath>

namespace zelmor {

namespace {

// Used by the sending calls, where 201 is as good as 200. The edit, voice and action calls compare
// with 200 themselves, so widening this check does not change them.
bool isSuccess(int status)
{
    return status == 200 || status == 201;
}

// Multipart fields carry text, so ids and durations pass through here before going into a form.
QString decimal(qint64 n)
{
    return QString::number(n);
}

// The refusal code of an attachment answer: the first of reason, error, code that is present and
// not null, counted only when it is a non-empty text (so an error object hides a top-level code).
std::optional<QString> reasonOf(const QVariant &body)
{
    if (!isMap(body))
        return std::nullopt;
    const QVariantMap map = asMap(body);
    // Order matters. With `reason` null and `code` set to a text, the null is skipped and the text
    // of `code` is returned. With `error` holding an object, the loop stops there with no code at
    // all.
    for (const char *key : { "reason", "error", "code" }) {
        const QVariant value = map.value(QLatin1String(key));
        if (!map.contains(QLatin1String(key)) || value.isNull())
            continue;
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            return value.toString();
        return std::nullopt;
    }
    return std::nullopt;
}

// Reads a whole number however the JSON happened to carry it, and gives 0 for anything else, so 0
// means "no usable figure". A double 12.6 rounds to 13 and the text " 12 " gives 12, but the text
// "12.6" gives 0 because it does not parse as an integer.
int wholeFigure(const QVariant &value)
{
    if (isIntegerType(value))
        return int(value.toLongLong());
    if (isNumber(value))
        return int(std::lround(value.toDouble()));
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        return ok ? int(n) : 0;
    }
    return 0;
}

// A size figure of an attachment answer, inside `error` when that is an object.
int figureOf(const QVariant &body, const QString &key)
{
    if (!isMap(body))
        return 0;
    const QVariantMap map = asMap(body);
    const QVariant error = map.value(QStringLiteral("error"));
    // An `error` object is the only place searched once it exists. An object with limit_mb 25
    // beside a top-level limit_mb of 10 gives 25, while a plain text `error` beside the same top
    // level gives 10.
    return wholeFigure(isMap(error) ? asMap(error).value(key) : map.value(key));
}

// Finds the id of a newly stored message for sendAttachment. Returns 0 when the answer has no
// `data` map or no readable id, which the caller still treats as an arrived message.
qint64 messageIdOf(const QVariant &body)
{
    if (!isMap(body))
        return 0;
    const QVariant data = asMap(body).value(QStringLiteral("data"));
    if (!isMap(data))
        return 0;
    const QVariant message = asMap(data).value(QStringLiteral("message"));
    // The id sits in data.message when that is present and not null, otherwise directly in `data`.
    // Both shapes are accepted, so a null `message` does not lose an id that lies beside it.
    const QVariantMap holder = asMap(asMap(data).contains(QStringLiteral("message")) && !message.isNull() ? message : data);
    return wholeFigure(holder.value(QStringLiteral("id")));
}

// Turns a failed upload into one error, from the most specific evidence to the least: the local
// file, then the server's answer, then the kind of transport failure.
AttachmentSendError attachmentError(const HttpRequestError &failure)
{
    // Tested first because the fault lies with the file on this device, so neither an answer nor
    // the failure kind could describe it.
    if (failure.error().toString() == httpFilePartUnreadable)
        return AttachmentSendError::sourceGone;
    const auto &answer = failure.response();
    // Without an answer this passes no code and status 0. A result of `unknown` means the answer
    // settled nothing, and only then does the failure kind below decide.
    const AttachmentSendError mapped
        = attachmentErrorFromCode(answer ? reasonOf(answer->data) : std::nullopt, answer ? answer->statusCode : 0);
    if (mapped != AttachmentSendError::unknown)
        return mapped;
    switch (failure.kind()) {
    // A send timeout is kept apart from the other two: the data did not get out within the send
    // limit, which points at a slow connection or a large file, not at a silent server.
    case HttpErrorKind::sendTimeout:
        return AttachmentSendError::tooSlow;
    case HttpErrorKind::receiveTimeout:
    case HttpErrorKind::connectionTimeout:
        return AttachmentSendError::timedOut;
    case HttpErrorKind::connectionError:
        return AttachmentSendError::offline;
    case HttpErrorKind::cancel:
        return AttachmentSendError::cancelled;
    default:
        return AttachmentSendError::unknown;
    }
}

// Goes by the missing response and not by the failure kind, so a timeout without an answer counts
// just as a refused connection does.
bool noAnswer(const HttpRequestError &failure)
{
    return !failure.response().has_value();
}

// A directory or a missing path fails isFile. The result holds only for the moment of the check:
// the file can still vanish before the upload opens it, which is why attachmentError also knows an
// unreadable file part.
bool readableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

// Wraps each id in a variant so that the list can sit in a JSON field map. Order and duplicates
// are kept, and an empty list stays empty.
QVariantList idList(const QList<qint64> &ids)
{
    QVariantList out;
    for (const qint64 id : ids)
        out << id;
    return out;
}

} // namespace

// Recognises a single refusal, the one where the other user's rank prevents the block. A body that
// is no map, or that has another code or none, gives the default outcome, so callers can pass in
// whatever they received.
BlockOutcome BlockOutcome::from(const QVariant &body)
{
    if (!isMap(body))
        return {};
    const QVariant error = asMap(body).value(QStringLiteral("error"));
    const QVariantMap errorMap = isMap(error) ? asMap(error) : QVariantMap();
    if (wire::textOrEmpty(errorMap.value(QStringLiteral("code"))) != QLatin1String("customer_chat_block_outranked"))
        return {};
    // The members are filled by position: the first flag is the one blockWrite sets on success,
    // the second marks the outranked refusal. Reordering them in the struct would silently change
    // both places.
    return BlockOutcome { false, true, rankReasonFromWire(wire::textOrEmpty(errorMap.value(QStringLiteral("because")))) };
}

// Reduces a file name to its last path part, without invisible characters, doubled or leading
// dots, and at most 120 UTF-16 units long. It never returns an empty name. The steps depend on
// their order, since later ones tidy up what earlier ones leave.
QString cleanAttachmentName(const QString &name)
{
    QString base = name;
    // Backslashes become slashes before the cut, so a Windows path is shortened too: C:\docs\a.pdf
    // becomes a.pdf. A name ending in a slash leaves nothing and ends up as "file".
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    QString out;
    out.reserve(base.size());
    for (const QChar c : base) {
        // The format category includes the direction marks that can make a name display in a
        // different order from its real one. The line and paragraph separators have Unicode
        // categories of their own, so the first two tests miss them and they are named here.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar(0x2028) || c == QChar(0x2029))
            continue;
        out += c;
    }
    // One pass is not enough: "a....b" first becomes "a..b" and only the second round gives "a.b".
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QLatin1String("."));
    out = out.trimmed();
    // Runs after the trim, so a dot behind leading spaces is caught as well. A name made only of
    // dots is emptied here and gets the fallback name below.
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    constexpr int longest = 120;
    if (out.size() > longest) {
        // Keep the extension, which says what the file is.
        const int dot = out.lastIndexOf(QLatin1Char('.'));
        // The extension, dot included, is kept if it has at most 16 characters. A 200-character
        // name ending in ".pdf" keeps 116 characters plus those 4, which makes 120. A longer tail
        // after the last dot is not taken for an extension, and the name is simply cut at 120.
        const QString extension = dot > 0 && out.size() - dot <= 16 ? out.mid(dot) : QString();
        out = out.left(longest - extension.size()) + extension;
    }
    return out.isEmpty() ? QStringLiteral("file") : out;
}

// Common path of the JSON posts. It adds the session token and the send limit, and lets
// HttpRequestError through, so each caller does its own catching and sets _lastWriteStatus itself.
// The parameters are taken by value because the coroutine may outlive the caller's temporaries
// while it is suspended.
QCoro::Task<HttpResponse> CustomerChatService::write(QString path, QVariantMap body, QString token)
{
    HttpOptions options;
    options.sendTimeoutMs = jsonSendLimitMs;
    QVariantMap fields = body;
    // Inserted last, so this token replaces any session_token the caller may have put in the
    // fields.
    fields.insert(QStringLiteral("session_token"), token);
    const auto client = CustomerApiClient::instance().clientFor(*_store);
    const QVariantMap noQuery;
    co_return co_await client->post(path, fields, noQuery, options);
}

// Multipart counterpart of write, with one difference that callers must respect: it does not add
// the session token, so the form has to contain it already. Photo and voice uploads leave out the
// cancel token and the progress callback.
QCoro::Task<HttpResponse> CustomerChatService::upload(QString path, HttpMultipartForm form, qint64 sendLimitMs,
    std::shared_ptr<HttpCancelToken> cancelToken, std::function<void(qint64, qint64)> onProgress)
{
    HttpOptions options;
    options.sendTimeoutMs = sendLimitMs;
    options.cancelToken = std::move(cancelToken);
    options.onSendProgress = std::move(onProgress);
    const auto client = CustomerApiClient::instance().clientFor(*_store);
    const QVariantMap noQuery;
    co_return co_await client->post(path, QVariant::fromValue(form), noQuery, options);
}

// Gives a form the same addressing that the JSON calls get by merging scopeParams into their
// fields. Ids are turned into text, since form fields hold nothing else.
void CustomerChatService::addScopeFields(
    HttpMultipartForm &form, ChatScope scope, std::optional<qint64> groupId, std::optional<qint64> recipientId) const
{
    const QVariantMap fields = scopeParams(scope, groupId, recipientId);
    form.field(QStringLiteral("scope"), chatScopeWord(scope));
    // Only these keys are copied, and only if scopeParams supplied them. A further id added to
    // scopeParams would reach the JSON calls but not the uploads until it is listed here too.
    for (const char *key : { "channel_id", "recipient_user_id", "group_id" }) {
        if (fields.contains(QLatin1String(key)))
            form.field(QLatin1String(key), fields.value(QLatin1String(key)).toString());
    }
}

QCoro::Task<ChatSendResult> CustomerChatService::send(ChatScope scope, QString body, QString clientKey, std::optional<qint64> groupId,
    QString quotedText, std::optional<qint64> recipientId, std::optional<qint64> replyTo)
{
    // Cleared before the first suspension, so that an early return leaves 0 and not the status of
    // some previous call. The other writing methods begin in the same way.
    _lastWriteStatus = 0;
    const auto token = co_await this->token();
    // Blank text ends here without a request. The trimming is for this test only; the body itself
    // goes out with its spaces as typed.
    if (!token || body.trimmed().isEmpty())
        co_return ChatSendResult {};
    QVariantMap fields { { QStringLiteral("body"), body } };
    if (!clientKey.isEmpty())
        fields.insert(QStringLiteral("client_key"), clientKey);
    if (replyTo && *replyTo > 0)
        fields.insert(QStringLiteral("reply_to"), *replyTo);
    if (!quotedText.trimmed().isEmpty())
        fields.insert(QStringLiteral("quoted_text"), quotedText.trimmed());
    // Merged last, so the scope's values win if a key were ever to occur twice.
    fields.insert(scopeParams(scope, groupId, recipientId));
    try {
        const HttpResponse answer = co_await write(QStringLiteral("/chat/send"), fields, *token);
        _lastWriteStatus = answer.statusCode;
        // An answer outside 200 and 201 that did not throw is still a failure. It keeps its
        // status, so the caller can tell it from a call that never went out.
        co_return isSuccess(answer.statusCode) ? ChatSendResult::success(answer.statusCode)
                                               : ChatSendResult { .status = answer.statusCode };
    } catch (const HttpRequestError &failure) {
        ChatSendResult result;
        result.offline = noAnswer(failure);
        // Cooldown and restriction are read from the server's answer, so they stay at their
        // defaults when none came and `offline` is set instead.
        if (const auto &answer = failure.response()) {
            result.status = answer->statusCode;
            result.waitSeconds = cooldownFrom(*answer);
            result.restricted = restrictedRefusal(*answer);
        }
        _lastWriteStatus = result.status;
        co_return result;
    } catch (const std::exception &) {
        co_return ChatSendResult {};
    }
}

// Posts to the same address as send but names a `kind`. Unlike send it accepts a blank body, and
// it leaves out each optional value that is absent: a coordinate that is not set, or a duration of
// zero or less.
QCoro::Task<ChatSendResult> CustomerChatService::sendKind(ChatScope scope, QString kind, QString body, QString clientKey,
    std::optional<qint64> groupId, std::optional<qint64> recipientId, int forSeconds, std::optional<double> latitude,
    std::optional<double> longitude)
{
    _lastWriteStatus = 0;
    const auto token = co_await this->token();
    if (!token)
        co_return ChatSendResult {};
    QVariantMap fields { { QStringLiteral("kind"), kind }, { QStringLiteral("body"), body } };
    if (!clientKey.isEmpty())
        fields.insert(QStringLiteral("client_key"), clientKey);
    if (latitude)
        fields.insert(QStringLiteral("latitude"), *latitude);
    if (longitude)
        fields.insert(QStringLiteral("longitude"), *longitude);
    if (forSeconds > 0)
        fields.insert(QStringLiteral("for_seconds"), forSeconds);
    fields.insert(scopeParams(scope, groupId, recipientId));
    try {
        const HttpResponse answer = co_await write(QStringLiteral("/chat/send"), fields, *token);
        _lastWriteStatus = answer.statusCode;
        co_return isSuccess(answer.statusCode) ? ChatSendResult::success(answer.statusCode)
                                               : ChatSendResult { .status = answer.statusCode };
    } catch (const HttpRequestError &failure) {
        _lastWriteStatus = failure.statusCode();
        // A 403 is singled out as a refusal so that the caller can separate "not allowed" from
        // failures where trying again may help.
        co_return ChatSendResult { .refused = failure.statusCode() == 403, .status = failure.statusCode() };
    } catch (const std::exception &) {
        co_return ChatSendResult {};
    }
}

// Sends only the id of the existing message and the new destination; the content itself is not
// repeated in the request.
QCoro::Task<ChatSendResult> CustomerChatService::forward(
    QString clientKey, qint64 messageId, std::optional<qint64> recipientId, ChatScope scope, std::optional<qint64> groupId)
{
    _lastWriteStatus = 0;
    const auto token = co_await this->token();
    // An id of zero or less cannot name a stored message, so it is turned away before anything is
    // sent.
    if (!token || messageId <= 0)
        co_return ChatSendResult {};
    QVariantMap fields { { QStringLiteral("message_id"), messageId } };
    if (!clientKey.isEmpty())
        fields.insert(QStringLiteral("client_key"), clientKey);
    fields.insert(scopeParams(scope, groupId, recipientId));
    try {
        const HttpResponse answer = co_await write(QStringLiteral("/chat/forward"), fields, *token);
        _lastWriteStatus = answer.statusCode;
        co_return isSuccess(answer.statusCode) ? ChatSendResult::success(answer.statusCode)
                                               : ChatSendResult { .status = answer.statusCode };
    } catch (const HttpRequestError &failure) {
        ChatSendResult result;
        if (const auto &answer = failure.response()) {
            result.status = answer->statusCode;
            result.waitSeconds = cooldownFrom(*answer);
            result.restricted = restrictedRefusal(*answer);
            // Set beside the cooldown and the restriction, not in place of them, so a 403 answer
            // can carry all three.
            result.refused = answer->statusCode == 403;
        }
        _lastWriteStatus = result.status;
        co_return result;
    } catch (const std::exception &) {
        co_return ChatSendResult {};
    }
}

// Replaces the text of a message. Success here is 200 alone, since nothing new is created, and
// blank text is refused before any request.
QCoro::Task<ChatSendResult> CustomerChatService::editForOutcome(qint64 messageId, QString body)
{
    _lastWriteStatus = 0;
    const auto token = co_await this->token();
    if (!token || body.trimmed().isEmpty())
        co_return ChatSendResult {};
    try {
        const QVariantMap fields { { QStringLiteral("message_id"), messageId }, { QStringLiteral("body"), body } };
        const HttpResponse answer = co_await write(QStringLiteral("/chat/edit"), fields, *token);
        _lastWriteStatus = answer.statusCode;
        co_return answer.statusCode == 200 ? ChatSendResult::success(200) : ChatSendResult { .status = answer.statusCode };
    } catch (const HttpRequestError &failure) {
        _lastWriteStatus = failure.statusCode();
        co_return ChatSendResult { .offline = noAnswer(failure), .status = failure.statusCode() };
    } catch (const std::exception &) {
        co_return ChatSendResult {};
    }
}

// Uses the same address as editForOutcome, but sends a form with an `image` part in place of a new
// body text.
QCoro::Task<bool> CustomerChatService::replacePhoto(qint64 messageId, QString picturePath)
{
    _lastWriteStatus = 0;
    // Checked before the token is awaited, so an unreadable picture costs no further work.
    if (!readableFile(picturePath))
        co_return false;
    const auto token = co_await this->token();
    if (!token)
        co_return false;
    HttpMultipartForm form;
    form.field(QStringLiteral("session_token"), *token);
    form.field(QStringLiteral("message_id"), decimal(messageId));
    // The name and type are fixed whatever the file is called, and the content is not inspected
    // here. The caller must therefore supply a picture that really is a JPEG.
    form.fileFromPath(QStringLiteral("image"), QStringLiteral("photo.jpg"), picturePath, QStringLiteral("image/jpeg"));
    try {
        const HttpResponse answer = co_await upload(QStringLiteral("/chat/edit"), form, pictureSendLimitMs);
        _lastWriteStatus = answer.statusCode;
        co_return answer.statusCode == 200;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<ImageSendOutcome> CustomerChatService::sendImage(ChatScope scope, QString picturePath, bool allowDownload, bool allowScreenshot,
    QString body, std::optional<qint64> groupId, QString groupKey, int ttlSeconds, std::optional<qint64> recipientId)
{
    _lastWriteStatus = 0;
    if (!readableFile(picturePath))
        co_return ImageSendOutcome::fail(ImageSendError::unknown);
    const auto token = co_await this->token();
    if (!token)
        co_return ImageSendOutcome::fail(ImageSendError::unknown);
    HttpMultipartForm form;
    form.field(QStringLiteral("session_token"), *token);
    form.field(QStringLiteral("body"), body);
    // Zero or less means no time limit is requested: the field is left out instead of being sent
    // as 0.
    if (ttlSeconds > 0)
        form.field(QStringLiteral("photo_ttl"), decimal(ttlSeconds));
    // Both permissions are always written, as the words true and false, so a denied permission is
    // stated and not merely missing.
    form.field(QStringLiteral("allow_screenshot"), allowScreenshot ? QStringLiteral("true") : QStringLiteral("false"));
    form.field(QStringLiteral("allow_download"), allowDownload ? QStringLiteral("true") : QStringLiteral("false"));
    if (!groupKey.isEmpty())
        form.field(QStringLiteral("group_key"), groupKey);
    addScopeFields(form, scope, groupId, recipientId);
    form.fileFromPath(QStringLiteral("image"), QStringLiteral("photo.jpg"), picturePath, QStringLiteral("image/jpeg"));
    try {
        const HttpResponse answer = co_await upload(QStringLiteral("/chat/send"), form, pictureSendLimitMs);
        _lastWriteStatus = answer.statusCode;
        co_return isSuccess(answer.statusCode) ? ImageSendOutcome::success() : ImageSendOutcome::fail(ImageSendError::unknown);
    } catch (const HttpRequestError &failure) {
        const int status = failure.statusCode();
        _lastWriteStatus = status;
        const int wait = failure.response() ? cooldownFrom(*failure.response()) : 0;
        // These three statuses have a specific error. The wait goes along with each, so a 429 can
        // report both "too fast" and how long to hold off.
        if (status == 413)
            co_return ImageSendOutcome::fail(ImageSendError::tooLarge, wait);
        if (status == 422)
            co_return ImageSendOutcome::fail(ImageSendError::badImage, wait);
        if (status == 429)
            co_return ImageSendOutcome::fail(ImageSendError::tooFast, wait);
        // Must stay ahead of the switch: once the server has answered, the fault is not the
        // network. A 500 therefore ends as `unknown`, while a receive timeout without an answer
        // goes on to become `network`.
        if (failure.response())
            co_return ImageSendOutcome::fail(ImageSendError::unknown, wait);
        switch (failure.kind()) {
        case HttpErrorKind::connectionTimeout:
        case HttpErrorKind::sendTimeout:
        case HttpErrorKind::receiveTimeout:
        case HttpErrorKind::connectionError:
            co_return ImageSendOutcome::fail(ImageSendError::network);
        default:
            co_return ImageSendOutcome::fail(ImageSendError::unknown);
        }
    } catch (const std::exception &) {
        co_return ImageSendOutcome::fail(ImageSendError::unknown);
    }
}

// Sends a voice note, video or other file as one form. Fields that depend on the kind come first,
// then the addressing, then the file itself. The source is tested only when its part is added, so
// a missing file ends the call before anything is uploaded.
QCoro::Task<AttachmentSendOutcome> CustomerChatService::sendAttachment(AttachmentUpload upload)
{
    _lastWriteStatus = 0;
    const auto token = co_await this->token();
    if (!token)
        co_return AttachmentSendOutcome::fail(AttachmentSendError::unknown);
    const QString name = cleanAttachmentName(upload.fileName);
    // The word for the kind doubles as the name of the form part that holds the file. Within this
    // method the local name also hides the `wire` namespace.
    const QString wire = chatAttachmentKindWire(upload.kind);
    HttpMultipartForm form;
    form.field(QStringLiteral("session_token"), *token);
    form.field(QStringLiteral("body"), upload.body);
    form.field(QStringLiteral("attachment_name"), name);
    if (!upload.groupKey.isEmpty())
        form.field(QStringLiteral("group_key"), upload.groupKey);
    if (upload.kind == ChatAttachmentKind::voice) {
        if (upload.durationMs > 0)
            form.field(QStringLiteral("duration_ms"), decimal(upload.durationMs));
        if (!upload.levels.isEmpty())
            form.field(QStringLiteral("levels"), upload.levels);
    }
    if (upload.kind == ChatAttachmentKind::video) {
        if (upload.durationMs > 0)
            form.field(QStringLiteral("duration_ms"), decimal(upload.durationMs));
        // Videos always go out with both permissions granted; sendImage, by contrast, lets its
        // caller choose.
        form.field(QStringLiteral("allow_screenshot"), QStringLiteral("true"));
        form.field(QStringLiteral("allow_download"), QStringLiteral("true"));
        if (!upload.poster.isEmpty())
            form.fileFromBytes(QStringLiteral("poster"), QStringLiteral("poster.jpg"), upload.poster, QStringLiteral("image/jpeg"));
        // A smaller copy that cannot be read is left out; the upload goes on without it.
        if (!upload.smallPath.trimmed().isEmpty() && readableFile(upload.smallPath))
            form.fileFromPath(QStringLiteral("small"), QStringLiteral("small.mp4"), upload.smallPath, QStringLiteral("video/mp4"));
    }
    addScopeFields(form, upload.scope, upload.groupId, upload.recipientId);
    // Bytes held in memory take precedence, and the path is then not looked at. Only without bytes
    // must the path lead to a readable file.
    if (!upload.bytes.isEmpty()) {
        form.fileFromBytes(wire, name, upload.bytes);
    } else {
        if (upload.path.trimmed().isEmpty() || !readableFile(upload.path))
            co_return AttachmentSendOutcome::fail(AttachmentSendError::sourceGone);
        form.fileFromPath(wire, name, upload.path);
    }
    try {
        // Needs `this->` because the parameter `upload` hides the method. The progress callback is
        // moved away, but the cancel token is shared by copy, since the handler below still asks
        // it whether the user cancelled.
        const HttpResponse answer = co_await this->upload(
            QStringLiteral("/chat/send"), form, attachmentSendLimitMs, upload.cancelToken, std::move(upload.onProgress));
        _lastWriteStatus = answer.statusCode;
        if (isSuccess(answer.statusCode))
            co_return AttachmentSendOutcome::arrived(messageIdOf(answer.data));
        // Reached when a refusal comes back as a normal answer instead of an exception. The size
        // figures are 0 when the server gave none, so 0 is no real limit.
        const int limitMb = figureOf(answer.data, QStringLiteral("limit_mb"));
        const int sentMb = figureOf(answer.data, QStringLiteral("sent_mb"));
        co_return AttachmentSendOutcome::fail(attachmentErrorFromCode(reasonOf(answer.data), answer.statusCode), limitMb, sentMb);
    } catch (const HttpRequestError &failure) {
        _lastWriteStatus = failure.statusCode();
        // Asks the token as well as the failure kind, because a cancelled transfer may surface as
        // some other failure. Testing this first keeps a deliberate cancel from being shown as a
        // connection problem.
        if (failure.kind() == HttpErrorKind::cancel || (upload.cancelToken && upload.cancelToken->isCancelled()))
            co_return AttachmentSendOutcome::fail(AttachmentSendError::cancelled);
        const QVariant body = failure.response() ? failure.response()->data : QVariant();
        const int limitMb = figureOf(body, QStringLiteral("limit_mb"));
        const int sentMb = figureOf(body, QStringLiteral("sent_mb"));
        co_return AttachmentSendOutcome::fail(attachmentError(failure), limitMb, sentMb);
    } catch (const std::exception &) {
        co_return AttachmentSendOutcome::fail(AttachmentSendError::unknown);
    }
}

// Sends a help message with as much position as is known; a missing position does not hold it
// back. The returned id is what attachSosVoice needs to add a recording afterwards.
QCoro::Task<SosSent> CustomerChatService::callForHelp(ChatScope scope, HelpCall call)
{
    _lastWriteStatus = 0;
    const auto token = co_await this->token();
    if (!token)
        co_return SosSent {};
    const QString name = call.callerName.trimmed().isEmpty() ? QStringLiteral("Somebody") : call.callerName.trimmed();
    // The text is a fixed marker line followed by a sentence. A blank caller name gives "Somebody
    // asked for help." on the second line.
    QVariantMap fields { { QStringLiteral("kind"), QStringLiteral("sos") },
        { QStringLiteral("body"), QStringLiteral("ZELMOR-SOS\n") + name + QStringLiteral(" asked for help.") } };
    if (call.latitude)
        fields.insert(QStringLiteral("latitude"), *call.latitude);
    if (call.longitude)
        fields.insert(QStringLiteral("longitude"), *call.longitude);
    // Source and time describe a complete position, so they need both coordinates. A lone latitude
    // is still sent, but without either of them.
    if (call.latitude && call.longitude) {
        fields.insert(QStringLiteral("position_source"), call.positionIsLive ? QStringLiteral("live") : QStringLiteral("last_known"));
        if (call.positionAt)
            fields.insert(QStringLiteral("position_at"), toIsoUtc(*call.positionAt));
    }
    fields.insert(scopeParams(scope, call.groupId, call.recipientId));
    try {
        const HttpResponse answer = co_await write(QStringLiteral("/chat/send"), fields, *token);
        _lastWriteStatus = answer.statusCode;
        if (!isSuccess(answer.statusCode))
            co_return SosSent {};
        const QVariant data = isMap(answer.data) ? asMap(answer.data).value(QStringLiteral("data")) : QVariant();
        // The id is read from `data` itself, not from a nested message as in messageIdOf. If it is
        // missing, the call still counts as sent, with id 0, which attachSosVoice will turn away.
        const qint64 id = isMap(data) ? qint64(wholeFigure(asMap(data).value(QStringLiteral("id")))) : 0;
        co_return SosSent { true, id };
    } catch (const std::exception &) {
        co_return SosSent {};
    }
}

// Second step after callForHelp: adds a recording to a help message that already exists, so the
// message goes out without waiting for the voice upload.
QCoro::Task<bool> CustomerChatService::attachSosVoice(qint64 messageId, QString recordingPath, qint64 durationMs, QString levels)
{
    _lastWriteStatus = 0;
    if (messageId <= 0 || !readableFile(recordingPath))
        co_return false;
    const auto token = co_await this->token();
    if (!token)
        co_return false;
    HttpMultipartForm form;
    form.field(QStringLiteral("session_token"), *token);
    form.field(QStringLiteral("message_id"), decimal(messageId));
    if (durationMs > 0)
        form.field(QStringLiteral("duration_ms"), decimal(durationMs));
    if (!levels.isEmpty())
        form.field(QStringLiteral("levels"), levels);
    // The recording keeps its own file name, cleaned, and no content type is given, unlike the
    // photo parts.
    form.fileFromPath(QStringLiteral("voice"), cleanAttachmentName(QFileInfo(recordingPath).fileName()), recordingPath);
    try {
        const HttpResponse answer = co_await upload(QStringLiteral("/chat/sos/voice"), form, voiceNoteSendLimitMs);
        _lastWriteStatus = answer.statusCode;
        co_return answer.statusCode == 200;
    } catch (const std::exception &) {
        co_return false;
    }
}

// Reports a new position for a live share and returns whether the server still regards it as
// running. False is also the result of a missing token or a failed request, so by itself it does
// not prove that the share has ended.
QCoro::Task<bool> CustomerChatService::stillSharing(qint64 messageId, double latitude, double longitude)
{
    _lastWriteStatus = 0;
    const auto token = co_await this->token();
    if (!token)
        co_return false;
    try {
        const QVariantMap fields { { QStringLiteral("message_id"), messageId }, { QStringLiteral("latitude"), latitude },
            { QStringLiteral("longitude"), longitude }, { QStringLiteral("accuracy_m"), 0 } };
        const auto body = statusBody(co_await write(QStringLiteral("/chat/live-location/moved"), fields, *token));
        if (!body)
            co_return false;
        const QVariant sharing = asMap(body->value(QStringLiteral("data"))).value(QStringLiteral("sharing"));
        // Only a real JSON true counts. A missing value, the number 1 or the text "true" all read
        // as not sharing.
        co_return sharing.typeId() == QMetaType::Bool &&sharing.toBool();
    } catch (const std::exception &) {
        co_return false;
    }
}

// Shared path of the simple actions, where the status alone decides and the answer's body is not
// read. After a false result _lastWriteStatus tells a refusal from a call that was not made, which
// leaves it at 0.
QCoro::Task<bool> CustomerChatService::act(QString path, QVariantMap fields)
{
    _lastWriteStatus = 0;
    const auto token = co_await this->token();
    if (!token)
        co_return false;
    try {
        const HttpResponse answer = co_await write(path, fields, *token);
        _lastWriteStatus = answer.statusCode;
        co_return answer.statusCode == 200;
    } catch (const HttpRequestError &failure) {
        _lastWriteStatus = failure.statusCode();
        co_return false;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> CustomerChatService::stopSharing(qint64 messageId)
{
    const QVariantMap fields { { QStringLiteral("message_id"), messageId } };
    co_return co_await act(QStringLiteral("/chat/live-location/stop"), fields);
}

// The two empty results differ: nullopt means the reaction failed, while an empty list means it
// succeeded and no reactions were read from the answer. _reactionWasOffline then tells whether a
// failure came without any answer.
QCoro::Task<std::optional<QList<MessageReaction>>> CustomerChatService::react(qint64 messageId, QString emoji)
{
    _reactionWasOffline = false;
    _lastWriteStatus = 0;
    const auto token = co_await this->token();
    if (!token)
        co_return std::nullopt;
    try {
        const QVariantMap fields { { QStringLiteral("message_id"), messageId }, { QStringLiteral("emoji"), emoji } };
        const HttpResponse answer = co_await write(QStringLiteral("/chat/react"), fields, *token);
        // Stored before the body is examined, so the status survives even when the answer turns
        // out to be unusable.
        _lastWriteStatus = answer.statusCode;
        const auto body = statusBody(answer);
        if (!body)
            co_return std::nullopt;
        const QVariant data = body->value(QStringLiteral("data"));
        QList<MessageReaction> reactions;
        if (isMap(data))
            reactions = MessageReaction::listFrom(asMap(data).value(QStringLiteral("reactions")));
        co_return reactions;
    } catch (const HttpRequestError &failure) {
        _lastWriteStatus = failure.statusCode();
        _reactionWasOffline = noAnswer(failure);
        co_return std::nullopt;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Differs from hideForMe only in the address; the fields are identical. Neither checks the list,
// so an empty one is still sent.
QCoro::Task<bool> CustomerChatService::removeForEveryone(QList<qint64> messageIds)
{
    const QVariantMap fields { { QStringLiteral("message_ids"), idList(messageIds) } };
    co_return co_await act(QStringLiteral("/chat/remove"), fields);
}

QCoro::Task<bool> CustomerChatService::hideForMe(QList<qint64> messageIds)
{
    const QVariantMap fields { { QStringLiteral("message_ids"), idList(messageIds) } };
    co_return co_await act(QStringLiteral("/chat/hide"), fields);
}

// One address serves both directions: the flag states the wanted end state, so pinning and
// unpinning are the same call.
QCoro::Task<bool> CustomerChatService::pin(qint64 messageId, bool pinned)
{
    const QVariantMap fields { { QStringLiteral("message_id"), messageId }, { QStringLiteral("pinned"), pinned } };
    co_return co_await act(QStringLiteral("/chat/pin"), fields);
}

// Here the flag comes before the id, the reverse of pin. Bool and integer convert into each other
// silently, so swapped arguments would still compile.
QCoro::Task<bool> CustomerChatService::pinConversation(bool pinned, qint64 recipientId)
{
    const QVariantMap fields { { QStringLiteral("recipient_user_id"), recipientId }, { QStringLiteral("pinned"), pinned } };
    co_return co_await act(QStringLiteral("/chat/pin-conversation"), fields);
}

// The scope is fixed to private, so this clears a conversation with one person and cannot address
// a group or channel.
QCoro::Task<bool> CustomerChatService::clearConversation(bool bothSides, qint64 recipientId)
{
    const QVariantMap fields { { QStringLiteral("scope"), QStringLiteral("private") }, { QStringLiteral("recipient_user_id"), recipientId },
        { QStringLiteral("both_sides"), bothSides } };
    co_return co_await act(QStringLiteral("/chat/clear"), fields);
}

// Shared by block and unblock, which differ only in the address. The result is success, the
// outranked refusal, or a default outcome for everything else.
QCoro::Task<BlockOutcome> CustomerChatService::blockWrite(QString path, qint64 userId)
{
    _lastWriteStatus = 0;
    const auto token = co_await this->token();
    if (!token || userId <= 0)
        co_return BlockOutcome {};
    try {
        const QVariantMap fields { { QStringLiteral("user_id"), userId } };
        const HttpResponse answer = co_await write(path, fields, *token);
        _lastWriteStatus = answer.statusCode;
        const auto body = statusBody(answer);
        // A good status is not enough: the body must also say `ok`. Otherwise the same body is
        // searched for the rank refusal, which can thus arrive in a normal answer as well as in a
        // thrown failure.
        if (body && isTrue(body->value(QStringLiteral("ok"))))
            co_return BlockOutcome { true, false, RankReason::neither };
        co_return BlockOutcome::from(answer.data);
    } catch (const HttpRequestError &failure) {
        _lastWriteStatus = failure.statusCode();
        co_return BlockOutcome::from(failure.response() ? failure.response()->data : QVariant());
    } catch (const std::exception &) {
        co_return BlockOutcome {};
    }
}

QCoro::Task<BlockOutcome> CustomerChatService::block(qint64 userId)
{
    co_return co_await blockWrite(QStringLiteral("/chat/block"), userId);
}

QCoro::Task<BlockOutcome> CustomerChatService::unblock(qint64 userId)
{
    co_return co_await blockWrite(QStringLiteral("/chat/unblock"), userId);
}

} // namespace zelmor
