// The TLS client against a security package that answers as the test's script says, in the
// orders Microsoft's documentation gives: the answers Windows' Schannel gives and Wine's never
// does (handshake messages after the handshake, a request for a client certificate, alerts,
// the close), each checked against what the client sends and what reaches the response
// decoder, with the bytes in the reads as they come, byte by byte and all in one.
#include "base/net/TlsCertificatePolicy.h"
#include "base/net/TlsClient.h"
#include "subsystems/icons/HttpMessage.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

using namespace brimlore;

namespace {

// A record as the peer sends it: what the scripted package reads is only its framing.
std::string R(unsigned char type, const std::string& body) {
    // The header is the type, the version bytes 3 3, and the body's length in two bytes, high byte
    // first. R(23, "GET") gives 23 3 3 0 3 and then GET, eight bytes in all. Two bytes hold a
    // length up to 65535, so a body has to stay within that.
    return std::string{static_cast<char>(type), 3, 3, static_cast<char>(body.size() >> 8),
                       static_cast<char>(body.size() & 0xFF)} +
           body;
}

// The functions of the package the script answers for; the others answer by themselves.
enum class Fn { Handshake, Decrypt, Control };

// Gives the function's Windows name for the messages in `faults`. The return after the switch
// serves only a value that is none of the enumerators.
const char* NameOf(Fn fn) {
    switch (fn) {
    case Fn::Handshake:
        return "InitializeSecurityContext";
    case Fn::Decrypt:
        return "DecryptMessage";
    case Fn::Control:
        return "ApplyControlToken";
    }
    return "";
}

// One answer of the script. Until the input holds `need` whole records the call answers
// SEC_E_INCOMPLETE_MESSAGE and the answer waits; then it takes `take` records (-1: `need`),
// and what follows them goes back as SECBUFFER_EXTRA.
struct Step {
    // The function that must make the next call. A call of one of the other two is recorded as a
    // fault, and this answer stays where it is.
    Fn fn;
    SECURITY_STATUS status;
    // With 0 the answer comes even on empty input, which suits calls that read no records: the
    // first handshake call, ApplyControlToken and the making of the close_notify.
    int need = 1;
    // Must not exceed `need`, because Next looks up the end of record number `take` and is sure
    // only of `need` of them. 0 takes nothing, so the whole input goes back as SECBUFFER_EXTRA.
    int take = -1;
    std::string out = {};   // InitializeSecurityContext: its token
    std::string data = {};  // DecryptMessage: the decrypted data
    std::string alert = {}; // InitializeSecurityContext: its SECBUFFER_ALERT
    // Checked once the answer is due, not while the call still gets SEC_E_INCOMPLETE_MESSAGE. 0
    // asks for nothing in particular.
    ULONG wantFlags = 0;    // InitializeSecurityContext: requirements the call must make
};

class ScriptedPackage;
// The functions of the table are plain callbacks with no parameter for an object of ours, so they
// find their script through this global. It ties the tests to one living package at a time, and it
// must be set whenever a TlsClient makes a call.
ScriptedPackage* current = nullptr; // the package the table's functions answer for

class ScriptedPackage {
  public:
    // Takes over `current` at once, so the package has to be made before the client that uses its
    // table and has to outlive it: the client's destructor may still free things through these
    // functions.
    explicit ScriptedPackage(std::vector<Step> script) : script_(script.begin(), script.end()) {
        current = this;
    }
    ~ScriptedPackage() { current = nullptr; }
    // No copies: `current` holds this object's address, and a copy would split the script and the
    // counters between two objects.
    ScriptedPackage(const ScriptedPackage&) = delete;
    ScriptedPackage& operator=(const ScriptedPackage&) = delete;

    static const TlsFunctions& Table();

    SECURITY_STATUS credentials = SEC_E_OK; // AcquireCredentialsHandle's answer
    std::vector<std::string> faults;        // what the client did that the script did not ask
    // The number of answers not yet given. RunCase wants 0 unless the case says that the client
    // gives up early.
    size_t Left() const { return script_.size(); }
    // Each goes up where the package hands something out and down in the matching free function.
    // After the client is gone they must be 0: above it something leaked, below it something was
    // freed too often.
    int buffers = 0, certificates = 0, chains = 0; // handed out and not yet freed
    // `chainsBuilt` only ever rises and so counts the certificate checks, while `contexts` goes
    // down again in DeleteContext and must end at 0.
    int chainsBuilt = 0, contexts = 0;

    // The next answer for a call of `fn` on `input`; `extra`, `missing`: where SECBUFFER_EXTRA
    // and SECBUFFER_MISSING go.
    std::optional<Step> Next(Fn fn, const std::string& input, SecBuffer* extra,
                             SECURITY_STATUS& status) {
        // An empty script or the wrong function is found before the input is looked at, so a call
        // out of order is reported even when its records are incomplete. The client gets
        // SEC_E_INTERNAL_ERROR, and the note in `faults` tells RunCase what really went wrong.
        if (script_.empty()) {
            faults.push_back(std::string("an unscripted call of ") + NameOf(fn));
            status = SEC_E_INTERNAL_ERROR;
            return std::nullopt;
        }
        if (script_.front().fn != fn) {
            faults.push_back(std::string("a call of ") + NameOf(fn) + " where the script has " +
                             NameOf(script_.front().fn));
            status = SEC_E_INTERNAL_ERROR;
            return std::nullopt;
        }
        // Holds the offset just past each whole record. For kServerHello + kServerFinished, 5 + 12
        // and 5 + 8 bytes, it becomes {17, 30}; with the last byte still to come it is {17}.
        std::vector<size_t> ends; // of the whole records of `input`
        for (size_t at = 0; at + 5 <= input.size();) {
            // The length bytes go through unsigned char because a plain char may be signed, and a
            // byte of 0x80 or more would then turn into a negative length.
            size_t end = at + 5 +
                         (static_cast<unsigned char>(input[at + 3]) << 8 |
                          static_cast<unsigned char>(input[at + 4]));
            if (end > input.size()) break;
            // Moves on to the next header as well as noting the end; the loop has no other step.
            ends.push_back(at = end);
        }
        // A copy, since the front element is destroyed by pop_front below and the caller still
        // needs its strings.
        Step step = script_.front();
        // The answer stays at the front, so the same call can come again with more input. Read
        // byte by byte, kDone meets this for each call with fewer than 30 bytes and is given out
        // with the 30th.
        if (static_cast<int>(ends.size()) < step.need) {
            if (extra) *extra = SecBuffer{0, SECBUFFER_MISSING, nullptr};
            status = SEC_E_INCOMPLETE_MESSAGE;
            return std::nullopt;
        }
        script_.pop_front();
        const int take = step.take < 0 ? step.need : step.take;
        // A `take` of 0 has no record whose end could be looked up, so it is told apart before
        // ends[take - 1].
        const size_t taken = take == 0 ? 0 : ends[take - 1];
        // Only the count of bytes left is handed back, with no pointer, so the client has to find
        // them at the end of its own input. For kTicket1 + kAnswer1, 15 + 9 bytes, a `take` of 1
        // reports 9 and a `take` of 0 reports 24. When nothing is left the buffer stays as the
        // client passed it.
        if (extra && taken < input.size())
            *extra = SecBuffer{static_cast<unsigned long>(input.size() - taken), SECBUFFER_EXTRA,
                               nullptr};
        status = step.status;
        return step;
    }

    // Gives a copy that belongs to the client until it calls FreeBuffer, which uses the matching
    // delete[]. The bytes are not terminated, so their length has to travel in cbBuffer.
    void* Allocate(const std::string& bytes) {
        ++buffers;
        char* p = new char[bytes.size() + 1];
        bytes.copy(p, bytes.size());
        return p;
    }

    // Decrypt hands out a pointer into this string, so it lives here and not in the call. The next
    // DecryptMessage answer overwrites it, and the client must have copied the data by then.
    std::string kept; // the data of the last DecryptMessage answer

  private:
    std::deque<Step> script_;
};

// Reads the first buffer only. No descriptor, no buffers, another type or a null pointer all count
// as an empty token, which is how the first handshake call and the empty token after a ticket look
// to the script. The size comes from cbBuffer, so zero bytes within a record are kept.
std::string TokenOf(PSecBufferDesc desc) {
    if (!desc || desc->cBuffers == 0 || desc->pBuffers[0].BufferType != SECBUFFER_TOKEN ||
        !desc->pBuffers[0].pvBuffer)
        return "";
    return std::string(static_cast<const char*>(desc->pBuffers[0].pvBuffer),
                       desc->pBuffers[0].cbBuffer);
}

SECURITY_STATUS SEC_ENTRY Acquire(SEC_CHAR*, SEC_CHAR*, ULONG, void*, void* settings,
                                  SEC_GET_KEY_FN, void*, PCredHandle, PTimeStamp) {
    auto* cred = static_cast<SCHANNEL_CRED*>(settings);
    // Without this flag Schannel may choose a certificate of the user's by itself and present it
    // to the server. The lapse is noted and the call still answers as scripted.
    if (!(cred->dwFlags & SCH_CRED_NO_DEFAULT_CREDS))
        current->faults.push_back("credentials that may pick a client certificate");
    return current->credentials;
}

SECURITY_STATUS SEC_ENTRY FreeCredentials(PCredHandle) {
    return SEC_E_OK;
}

// Serves the opening call, the calls that continue a handshake, those after a ticket and the one
// that makes the close_notify; the script alone decides which of them is due. The server's name
// must come with every one.
SECURITY_STATUS SEC_ENTRY Initialize(PCredHandle, PCtxtHandle context, SEC_CHAR* name, ULONG flags,
                                     ULONG, ULONG, PSecBufferDesc in, ULONG, PCtxtHandle,
                                     PSecBufferDesc out, PULONG, PTimeStamp) {
    // A call without a context handle begins a new context, which DeleteContext has to take back.
    if (!context) ++current->contexts;
    if (!name || std::string(name) != "icons.example")
        current->faults.push_back("a handshake call without the server's name");
    // The second input buffer is where leftovers are reported. A call with no input, or with a
    // single buffer, gets no word of them.
    SecBuffer* extra = in && in->cBuffers > 1 ? &in->pBuffers[1] : nullptr;
    SECURITY_STATUS status;
    std::optional<Step> step = current->Next(Fn::Handshake, TokenOf(in), extra, status);
    // Out of turn or short of records: the output buffers stay untouched, so there is nothing for
    // the client to free.
    if (!step) return status;
    // Every wanted bit must be there; further flags are allowed.
    if ((flags & step->wantFlags) != step->wantFlags)
        current->faults.push_back("a handshake call without the requirements the script wants");
    // Buffers are filled by their type and not by their place, so the client may list token and
    // alert in either order. This happens whatever the status is, which lets a failing answer
    // carry an alert.
    for (ULONG i = 0; out && i < out->cBuffers; ++i) {
        SecBuffer& b = out->pBuffers[i];
        const std::string& bytes = b.BufferType == SECBUFFER_TOKEN   ? step->out
                                   : b.BufferType == SECBUFFER_ALERT ? step->alert
                                                                     : std::string();
        // An empty string leaves the buffer alone: no allocation, and none expected to be freed.
        if (!bytes.empty()) {
            b.pvBuffer = current->Allocate(bytes);
            b.cbBuffer = static_cast<unsigned long>(bytes.size());
        }
    }
    return status;
}

SECURITY_STATUS SEC_ENTRY DeleteContext(PCtxtHandle) {
    --current->contexts;
    return SEC_E_OK;
}

// The token must be one DWORD holding SCHANNEL_SHUTDOWN. The size is compared first, so the DWORD
// is read only when the token is there and has its four bytes.
SECURITY_STATUS SEC_ENTRY Control(PCtxtHandle, PSecBufferDesc token) {
    if (TokenOf(token).size() != sizeof(DWORD) ||
        *static_cast<DWORD*>(token->pBuffers[0].pvBuffer) != SCHANNEL_SHUTDOWN)
        current->faults.push_back("a control token other than SCHANNEL_SHUTDOWN");
    SECURITY_STATUS status;
    // There are no records to read here, so a Control step needs a `need` of 0; with more it would
    // answer SEC_E_INCOMPLETE_MESSAGE for ever. The step itself is not wanted, as `status` is set
    // on every path.
    current->Next(Fn::Control, "", nullptr, status);
    return status;
}

// Only the addresses of these two matter. They are handed out again and again, and freeing them
// merely lowers a counter.
CERT_CONTEXT fakeCertificate{};
CERT_CHAIN_CONTEXT fakeChain{};

// Answers the two attributes below and refuses any other.
SECURITY_STATUS SEC_ENTRY Query(PCtxtHandle, ULONG attribute, void* value) {
    // Header 5, trailer 0, at most 16384 bytes of data, 4 buffers, block size 1. The header has to
    // agree with the five bytes Encrypt writes; with no trailer, what the client sends is exactly
    // what R(23, data) gives.
    if (attribute == SECPKG_ATTR_STREAM_SIZES) {
        *static_cast<SecPkgContext_StreamSizes*>(value) = {5, 0, 16384, 4, 1};
        return SEC_E_OK;
    }
    // Each query hands out one more reference, to be given back through FreeCertificate.
    if (attribute == SECPKG_ATTR_REMOTE_CERT_CONTEXT) {
        ++current->certificates;
        *static_cast<PCCERT_CONTEXT*>(value) = &fakeCertificate;
        return SEC_E_OK;
    }
    return SEC_E_UNSUPPORTED_FUNCTION;
}

// Rewrites the client's four buffers in place, as DecryptMessage does: all the bytes received go
// in as the first, and header, data, trailer and leftovers come out.
SECURITY_STATUS SEC_ENTRY Decrypt(PCtxtHandle, PSecBufferDesc message, ULONG, PULONG) {
    SecBuffer* b = message->pBuffers;
    // Returns at once, since the code below writes to b[3] and could run past a shorter array.
    if (message->cBuffers != 4 || b[0].BufferType != SECBUFFER_DATA) {
        current->faults.push_back("DecryptMessage without its four buffers");
        return SEC_E_INVALID_TOKEN;
    }
    std::string input(static_cast<const char*>(b[0].pvBuffer), b[0].cbBuffer);
    SECURITY_STATUS status;
    // The fourth buffer receives SECBUFFER_EXTRA or SECBUFFER_MISSING. If the step takes all the
    // input it is not written, so the client must have passed it as something other than
    // leftovers.
    std::optional<Step> step = current->Next(Fn::Decrypt, input, &b[3], status);
    if (!step) return status;
    current->kept = step->data;
    b[0] = SecBuffer{5, SECBUFFER_STREAM_HEADER, b[0].pvBuffer};
    // The data lies in the package and not in the client's input, so the client must follow
    // pvBuffer. It may be empty, as with a ticket or a plain close_notify.
    b[1] = SecBuffer{static_cast<unsigned long>(current->kept.size()), SECBUFFER_DATA,
                     current->kept.data()};
    b[2] = SecBuffer{0, SECBUFFER_STREAM_TRAILER, nullptr};
    return status;
}

// Frames the data as one record, the header before it.
SECURITY_STATUS SEC_ENTRY Encrypt(PCtxtHandle, ULONG, PSecBufferDesc message, ULONG) {
    SecBuffer* b = message->pBuffers;
    // Frames as many blanks as there are bytes of data and keeps only the header, so the length is
    // right. The data itself stays readable in b[1], which lets the tests compare the request with
    // kRequest.
    std::string header = R(23, std::string(b[1].cbBuffer, ' ')).substr(0, 5);
    header.copy(static_cast<char*>(b[0].pvBuffer), 5);
    return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY FreeBuffer(void* buffer) {
    --current->buffers;
    delete[] static_cast<char*>(buffer);
    return SEC_E_OK;
}

// The first count is the total that RunCase compares with `handshakes`, the later one the chains
// still to be freed. Both demands on the call are noted as faults and do not make it fail.
BOOL WINAPI GetChain(HCERTCHAINENGINE engine, PCCERT_CONTEXT, LPFILETIME, HCERTSTORE,
                     PCERT_CHAIN_PARA, DWORD flags, LPVOID, PCCERT_CHAIN_CONTEXT* chain) {
    ++current->chainsBuilt;
    if (engine != HCCE_CURRENT_USER) current->faults.push_back("a chain engine not the user's");
    if (!(flags & CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL))
        current->faults.push_back("a chain that may fetch from the network");
    ++current->chains;
    *chain = &fakeChain;
    return TRUE;
}

BOOL WINAPI VerifyPolicy(LPCSTR, PCCERT_CHAIN_CONTEXT, PCERT_CHAIN_POLICY_PARA,
                         PCERT_CHAIN_POLICY_STATUS status) {
    // TRUE says only that the check was carried out; the verdict is dwError, and 0 accepts the
    // chain. So no case here fails for its certificate.
    status->dwError = 0;
    return TRUE;
}

VOID WINAPI FreeChain(PCCERT_CHAIN_CONTEXT) {
    --current->chains;
}

BOOL WINAPI FreeCertificate(PCCERT_CONTEXT) {
    --current->certificates;
    return TRUE;
}

// The certificate has no extensions to find, and so Decode has nothing it could decode.
PCERT_EXTENSION WINAPI FindExtension(LPCSTR, DWORD, CERT_EXTENSION*) {
    return nullptr;
}

BOOL WINAPI Decode(DWORD, LPCSTR, const BYTE*, DWORD, DWORD, PCRYPT_DECODE_PARA, void*, DWORD*) {
    return FALSE;
}

const TlsFunctions& ScriptedPackage::Table() {
    // Filled by position, so the order must follow the members of TlsFunctions. Being static, the
    // table stays valid for as long as any client refers to it.
    static const TlsFunctions table{Acquire,         FreeCredentials, Initialize,   DeleteContext,
                                    Control,         Query,           Decrypt,      Encrypt,
                                    FreeBuffer,      GetChain,        VerifyPolicy, FreeChain,
                                    FreeCertificate, FindExtension,   Decode};
    return table;
}

// What one run of the client gave.
struct Outcome {
    // Holds the hello, the handshake answers, the request and the closing bytes, so a comparison
    // checks their order as well as their content.
    std::string sent;  // every byte the client gave to send, in order
    std::string plain; // what it decrypted
    bool established = false, peerClosed = false;
    std::string error;  // of its TlsError; "" for none
    std::string answer; // the response decoder's: "body:..." or "(refused)" or "(unfinished)"
};

// The client as the favicon download drives it: its hello, each piece received, its request
// once established, the decoder fed, and its last words as the connection ends.
Outcome Drive(ScriptedPackage& package, const std::vector<std::string>& pieces) {
    Outcome o;
    {
        // The inner block destroys the client before Drive returns, so that RunCase sees the
        // counters after its last frees. Without it nothing would be wrong here, but the order
        // would hang on the place of the declaration.
        TlsClient tls("icons.example", 64 << 10, ScriptedPackage::Table());
        try {
            // Inside the try, because a failure to get credentials already throws here; `sent`
            // then stays empty.
            o.sent += tls.Start();
            bool requested = false;
            for (const std::string& piece : pieces) {
                // New for each piece. If Receive throws, the line that adds it to `sent` is
                // skipped and what it held is lost, while data already put into o.plain remains.
                std::string send;
                tls.Receive(piece.data(), piece.size(), send, o.plain);
                o.sent += send;
                // Asked after the client's answer to this piece has been added, so the request
                // follows CLIENT-FINISHED. `requested` keeps later pieces from sending it again.
                if (tls.Established() && !requested) {
                    requested = true;
                    o.sent += tls.Encrypt("GET");
                }
                // Later pieces are never delivered. Read byte by byte, a record behind the
                // close_notify does not reach the client at all; in one read the client has to
                // ignore it by itself.
                if (tls.PeerClosed()) break;
            }
        } catch (const TlsError& e) {
            o.error = e.what();
        }
        // Both are read before Closing, so they show the state the peer's bytes led to.
        o.established = tls.Established();
        o.peerClosed = tls.PeerClosed();
        // Also called after an error. An alert made for a failed handshake has to come out here,
        // since the throw kept `send` from being added.
        o.sent += tls.Closing();
        // A repeated call must give nothing, and it must not call the package again either: with
        // the script used up, that would be noted as a fault.
        EXPECT_EQ(tls.Closing(), "") << "a second close";
    }
    HttpResponseDecoder decoder(64 << 10, 1 << 20);
    try {
        bool complete = decoder.Feed(o.plain.data(), o.plain.size());
        // Only a close_notify may stand for the end of an answer without a length; when the bytes
        // merely stop, it stays "(unfinished)". With a Content-Length of 9 and the three bytes
        // "ico", End throws and the answer is "(refused)".
        if (!complete && o.peerClosed) {
            decoder.End();
            complete = true;
        }
        o.answer = complete ? "body:" + decoder.Response().body : "(unfinished)";
    } catch (const HttpError&) {
        o.answer = "(refused)";
    }
    (void)package;
    return o;
}

// The reads as they come, byte by byte, and all in one.
std::vector<std::vector<std::string>> Splits(const std::vector<std::string>& reads, bool joinable) {
    // The order is fixed by SplitName, which names the ways by index: 0 as read, 1 byte by byte, 2
    // in one.
    std::vector<std::vector<std::string>> splits{reads, {}};
    std::string all;
    for (const std::string& r : reads)
        all += r;
    for (char c : all)
        splits[1].push_back(std::string(1, c));
    // Left out where joining the reads would change what the client sends.
    if (joinable) splits.push_back({all});
    return splits;
}

const char* SplitName(size_t i) {
    return i == 0 ? "as read" : i == 1 ? "byte by byte" : "in one read";
}

// The peer's records.
const std::string kServerHello = R(22, "server hello"), kServerFinished = R(22, "finished");
// Type 23, as TLS 1.3 sends everything after the handshake as application data, tickets and key
// updates too; the hello request of TLS 1.2 still shows its handshake type, 22.
const std::string kTicket1 = R(23, "ticket one"), kTicket2 = R(23, "ticket two");
const std::string kKeyUpdate = R(23, "key update"), kHelloRequest = R(22, "hello request");
const std::string kClose = R(21, "close_notify");
// The length of 4 is that of "icon" in kBodyData, so the answer is complete with that step and
// needs no close.
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n";
const std::string kAnswer1 = R(23, "head"), kAnswer2 = R(23, "body");

// What the client says.
const std::string kHello = "CLIENT-HELLO", kFinished = "CLIENT-FINISHED";
const std::string kCloseNotify = "CLIENT-CLOSE-NOTIFY";
const std::string kRequest = R(23, "GET");

// The steps most cases share.
const Step kStart{Fn::Handshake, SEC_I_CONTINUE_NEEDED, 0, -1, kHello};
const Step kDone{Fn::Handshake, SEC_E_OK, 2, -1, kFinished};
const Step kHeadData{Fn::Decrypt, SEC_E_OK, 1, -1, "", kHead};
const Step kBodyData{Fn::Decrypt, SEC_E_OK, 1, -1, "", "icon"};
// Takes the one record of the close_notify and gives no data.
const Step kPeerClose{Fn::Decrypt, SEC_I_CONTEXT_EXPIRED};
// A close takes this step and then kCloseToken: ApplyControlToken first, then a handshake call
// that makes the bytes to send. If the first is refused, the second must not be made.
const Step kShutdown{Fn::Control, SEC_E_OK, 0};
const Step kCloseToken{Fn::Handshake, SEC_E_OK, 0, -1, kCloseNotify};

struct Case {
    const char* name;
    std::vector<Step> script;
    std::vector<std::string> reads;
    std::string sent;            // all the client sends
    std::string answer;          // what the decoder makes of what it decrypted
    // Looked for within the message, so the rest of its wording is free to change.
    const char* error = nullptr; // a word of the TlsError; nullptr: none
    // The same bytes sent when the reads come in one: not so where the client's answer to a
    // later read would come before its request, or where a failure in the read that ends the
    // handshake takes the client's last handshake bytes with it.
    bool joinable = true;
    // One for the first handshake and one for each later handshake call that ends in SEC_E_OK, the
    // close token aside: two tickets make 3. A call that answers SEC_I_CONTINUE_NEEDED or fails
    // adds none, and a handshake that never succeeds leaves 0.
    int handshakes = 1; // the certificate checked after each
    SECURITY_STATUS credentials = SEC_E_OK;
    // Used by the package that takes nothing: its script has six rounds of ticket and handshake
    // call, while the 5 checks expected are the first handshake's and those of four rounds.
    bool scriptLeft = false; // the client gives up before the script's end
};

void RunCase(const Case& c) {
    auto splits = Splits(c.reads, c.joinable);
    for (size_t i = 0; i < splits.size(); ++i) {
        const std::string where = std::string(c.name) + ", " + SplitName(i);
        // A new package for each way of splitting, as a run uses up its script and leaves its
        // counts behind.
        ScriptedPackage package(c.script);
        package.credentials = c.credentials;
        Outcome o = Drive(package, splits[i]);
        EXPECT_EQ(o.sent, c.sent) << where;
        EXPECT_EQ(o.answer, c.answer) << where;
        if (c.error) {
            EXPECT_NE(o.error.find(c.error), std::string::npos) << where << ": " << o.error;
        } else {
            EXPECT_EQ(o.error, "") << where;
        }
        for (const std::string& fault : package.faults)
            ADD_FAILURE() << where << ": " << fault;
        // Answers left over show that the client stopped too soon or skipped a call, which its
        // output alone might not reveal.
        if (!c.scriptLeft) {
            EXPECT_EQ(package.Left(), 0u) << where << ": answers never asked";
        }
        // From here on the counters are final, since Drive has already destroyed the client.
        EXPECT_EQ(package.chainsBuilt, c.handshakes) << where;
        EXPECT_EQ(package.buffers, 0) << where << ": the package's buffers not freed";
        EXPECT_EQ(package.certificates, 0) << where << ": certificates not freed";
        EXPECT_EQ(package.chains, 0) << where << ": chains not freed";
        EXPECT_EQ(package.contexts, 0) << where << ": a security context not deleted";
    }
}

// Builds a step without data or alert; a case that wants an alert buffer writes its Step out in
// full.
Step Handshake(SECURITY_STATUS status, int need, int take, std::string out = "",
               ULONG wantFlags = 0) {
    return Step{Fn::Handshake, status, need, take, std::move(out), "", "", wantFlags};
}

// Always waits for one whole record. A `take` of 1 uses it up, and 0 hands it back in
// SECBUFFER_EXTRA for the handshake call.
Step Decrypted(SECURITY_STATUS status, int take, std::string data = "") {
    return Step{Fn::Decrypt, status, 1, take, "", std::move(data)};
}

} // namespace

// An answer, and the close from either side, as every system gives them.
TEST(TlsSession, AnAnswerAndTheCloseFromEitherSide) {
    // Does the work of kCloseToken with another status: the close_notify must be sent for this one
    // too, and not be taken for an error.
    const Step closeExpired{Fn::Handshake, SEC_I_CONTEXT_EXPIRED, 0, -1, kCloseNotify};
    // clang-format off
    Case cases[] = {
        {"an answer, the peer's close_notify, ours",
         {kStart, kDone, kHeadData, kBodyData, kPeerClose, kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kAnswer1 + kAnswer2 + kClose},
         kHello + kFinished + kRequest + kCloseNotify, "body:icon"},
        {"the client ends first",
         {kStart, kDone, kHeadData, kBodyData, kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kAnswer1 + kAnswer2},
         kHello + kFinished + kRequest + kCloseNotify, "body:icon"},
        {"our close_notify made with SEC_I_CONTEXT_EXPIRED",
         {kStart, kDone, kHeadData, kBodyData, kShutdown, closeExpired},
         {kServerHello + kServerFinished, kAnswer1 + kAnswer2},
         kHello + kFinished + kRequest + kCloseNotify, "body:icon"},
        {"ApplyControlToken refuses the shutdown: nothing more is sent",
         {kStart, kDone, kHeadData, kBodyData, {Fn::Control, SEC_E_UNSUPPORTED_FUNCTION, 0}},
         {kServerHello + kServerFinished, kAnswer1 + kAnswer2},
         kHello + kFinished + kRequest, "body:icon"},
        {"the close_notify ends an answer that runs until the close",
         {kStart, kDone, Decrypted(SEC_E_OK, 1, "HTTP/1.0 200 OK\r\n\r\nico"), kPeerClose,
          kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kAnswer1 + kClose},
         kHello + kFinished + kRequest + kCloseNotify, "body:ico"},
        {"data decrypted with the close_notify",
         {kStart, kDone, Decrypted(SEC_E_OK, 1, "HTTP/1.0 200 OK\r\n\r\nic"),
          Decrypted(SEC_I_CONTEXT_EXPIRED, 1, "o"), kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kAnswer1 + kClose},
         kHello + kFinished + kRequest + kCloseNotify, "body:ico"},
        {"a close_notify before the answer's length is refused",
         {kStart, kDone, Decrypted(SEC_E_OK, 1, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nico"),
          kPeerClose, kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kAnswer1 + kClose},
         kHello + kFinished + kRequest + kCloseNotify, "(refused)"},
        {"nothing counts after the close_notify",
         {kStart, kDone, Decrypted(SEC_E_OK, 1, "HTTP/1.0 200 OK\r\n\r\nico"), kPeerClose,
          kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kAnswer1 + kClose + kAnswer2},
         kHello + kFinished + kRequest + kCloseNotify, "body:ico"},
    };
    // clang-format on
    for (const Case& c : cases)
        RunCase(c);
}

// TLS 1.3's tickets and key updates, and TLS 1.2's renegotiation: DecryptMessage answers
// SEC_I_RENEGOTIATE and the handshake call takes what SECBUFFER_EXTRA holds, or an empty
// token, at once, before anything after it is decrypted.
TEST(TlsSession, HandshakeMessagesAfterTheHandshakeAreAnsweredAtOnce) {
    const Step ticketLeft = Decrypted(SEC_I_RENEGOTIATE, 0); // the ticket in SECBUFFER_EXTRA
    // The record is used up here, so the handshake call gets whatever follows it, or an empty
    // token if nothing does.
    const Step ticketTaken = Decrypted(SEC_I_RENEGOTIATE, 1);
    const Step ticketDone = Handshake(SEC_E_OK, 1, 1);
    // Takes nothing, so all it was given comes back as SECBUFFER_EXTRA. With kAnswer1 + kAnswer2 +
    // kClose behind the ticket that is 9 + 9 + 17 = 35 bytes, which the client has to keep and
    // decrypt next; if it dropped them, kHeadData would never be asked for.
    const Step nothingLeft = Handshake(SEC_E_OK, 0, 0); // the empty token, or the data after
    // What the client has sent by the time its request is out. Its answers to later handshake
    // messages come after this, so cases with such an answer are not joined: in one read it would
    // come before the request.
    const std::string established = kHello + kFinished + kRequest;
    // clang-format off
    Case cases[] = {
        {"a ticket left in SECBUFFER_EXTRA, the answer in the same read",
         {kStart, kDone, ticketLeft, ticketDone, kHeadData, kBodyData, kPeerClose, kShutdown,
          kCloseToken},
         {kServerHello + kServerFinished, kTicket1 + kAnswer1 + kAnswer2 + kClose},
         established + kCloseNotify, "body:icon", nullptr, true, 2},
        {"a ticket DecryptMessage took, the handshake call with what follows",
         {kStart, kDone, ticketTaken, nothingLeft, kHeadData, kBodyData, kPeerClose, kShutdown,
          kCloseToken},
         {kServerHello + kServerFinished, kTicket1 + kAnswer1 + kAnswer2 + kClose},
         established + kCloseNotify, "body:icon", nullptr, true, 2},
        {"two tickets, then the answer, in one read",
         {kStart, kDone, ticketLeft, ticketDone, ticketLeft, ticketDone, kHeadData, kBodyData,
          kPeerClose, kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kTicket1 + kTicket2 + kAnswer1 + kAnswer2 + kClose},
         established + kCloseNotify, "body:icon", nullptr, true, 3},
        {"a ticket after the answer's head",
         {kStart, kDone, kHeadData, ticketTaken, nothingLeft, kBodyData, kPeerClose, kShutdown,
          kCloseToken},
         {kServerHello + kServerFinished, kAnswer1, kTicket1, kAnswer2 + kClose},
         established + kCloseNotify, "body:icon", nullptr, true, 2},
        {"data decrypted with the ticket",
         {kStart, kDone, Decrypted(SEC_I_RENEGOTIATE, 1, kHead), nothingLeft, kBodyData,
          kPeerClose, kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kTicket1 + kAnswer2 + kClose},
         established + kCloseNotify, "body:icon", nullptr, true, 2},
        {"a key update that asks for ours",
         {kStart, kDone, ticketLeft, Handshake(SEC_E_OK, 1, 1, "CLIENT-KEY-UPDATE"), kHeadData,
          kBodyData, kPeerClose, kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kKeyUpdate + kAnswer1 + kAnswer2 + kClose},
         established + "CLIENT-KEY-UPDATE" + kCloseNotify, "body:icon", nullptr, false, 2},
        {"TLS 1.2 renegotiation: the hello request, our hello, the server's flight",
         {kStart, kDone, ticketTaken, Handshake(SEC_I_CONTINUE_NEEDED, 0, 0, "CLIENT-HELLO-2"),
          Handshake(SEC_E_OK, 2, 2, "CLIENT-FINISHED-2"), kHeadData, kBodyData, kPeerClose,
          kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kHelloRequest, kServerHello + kServerFinished,
          kAnswer1 + kAnswer2 + kClose},
         established + "CLIENT-HELLO-2CLIENT-FINISHED-2" + kCloseNotify, "body:icon", nullptr,
         false, 2},
        // The server says nothing more until it has the client's answer.
        {"a hello request answered at once, the empty token",
         {kStart, kDone, ticketTaken, Handshake(SEC_I_CONTINUE_NEEDED, 0, 0, "CLIENT-HELLO-2"),
          kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kHelloRequest},
         established + "CLIENT-HELLO-2" + kCloseNotify, "(unfinished)", nullptr, false, 1},
        {"a key update taken by DecryptMessage answered at once",
         {kStart, kDone, ticketTaken, Handshake(SEC_E_OK, 0, 0, "CLIENT-KEY-UPDATE"), kShutdown,
          kCloseToken},
         {kServerHello + kServerFinished, kKeyUpdate},
         established + "CLIENT-KEY-UPDATE" + kCloseNotify, "(unfinished)", nullptr, false, 2},
        {"a hello request the package declines: the data after it is decrypted",
         {kStart, kDone, ticketTaken, Handshake(SEC_E_INCOMPLETE_MESSAGE, 0, 0), kHeadData,
          kBodyData, kPeerClose, kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kHelloRequest, kAnswer1 + kAnswer2 + kClose},
         established + kCloseNotify, "body:icon", nullptr, true, 1},
        {"the handshake call after a ticket fails",
         {kStart, kDone, ticketLeft, Handshake(SEC_E_ILLEGAL_MESSAGE, 1, 1)},
         {kServerHello + kServerFinished, kTicket1 + kAnswer1},
         established, "(unfinished)", "handshake failed", false, 1},
        {"a package that goes round without taking a byte",
         {kStart, kDone, ticketLeft, nothingLeft, ticketLeft, nothingLeft, ticketLeft,
          nothingLeft, ticketLeft, nothingLeft, ticketLeft, nothingLeft, ticketLeft, nothingLeft},
         {kServerHello + kServerFinished, kTicket1},
         established, "(unfinished)", "takes nothing", false, 5, SEC_E_OK, true},
    };
    // clang-format on
    for (const Case& c : cases)
        RunCase(c);
}

// A server that asks for a client certificate: once more without one, then a failure; a
// failed handshake sends the alert the package made for it.
TEST(TlsSession, ClientCertificatesAndFailedHandshakes) {
    // Wanted in the call that follows SEC_I_INCOMPLETE_CREDENTIALS. That answer takes no records,
    // so the client must offer the same ones again with this flag, at once and without waiting for
    // more from the server.
    const ULONG supplied = ISC_REQ_USE_SUPPLIED_CREDS;
    // clang-format off
    Case cases[] = {
        {"a certificate asked, the handshake goes on without one",
         {kStart, Handshake(SEC_I_INCOMPLETE_CREDENTIALS, 2, 0),
          Handshake(SEC_E_OK, 2, 2, kFinished, supplied), kHeadData, kBodyData, kPeerClose,
          kShutdown, kCloseToken},
         {kServerHello + kServerFinished, kAnswer1 + kAnswer2 + kClose},
         kHello + kFinished + kRequest + kCloseNotify, "body:icon"},
        {"a certificate asked after the first flight",
         {kStart, Handshake(SEC_I_CONTINUE_NEEDED, 1, 1),
          Handshake(SEC_I_INCOMPLETE_CREDENTIALS, 1, 0),
          Handshake(SEC_E_OK, 1, 1, kFinished, supplied), kHeadData, kBodyData, kPeerClose,
          kShutdown, kCloseToken},
         {kServerHello, kServerFinished, kAnswer1 + kAnswer2 + kClose},
         kHello + kFinished + kRequest + kCloseNotify, "body:icon"},
        {"a certificate asked again without one: refused",
         {kStart, Handshake(SEC_I_INCOMPLETE_CREDENTIALS, 2, 0),
          Handshake(SEC_I_INCOMPLETE_CREDENTIALS, 2, 0, "", supplied)},
         {kServerHello + kServerFinished},
         kHello, "(unfinished)", "client certificate", true, 0},
        {"a failed handshake with an alert token",
         {kStart, Handshake(SEC_E_ILLEGAL_MESSAGE, 1, 1, "ALERT-TOKEN")},
         {kServerHello}, kHello + "ALERT-TOKEN", "(unfinished)", "handshake failed", true, 0},
        {"a failed handshake with an alert buffer",
         {kStart, Step{Fn::Handshake, SEC_E_ILLEGAL_MESSAGE, 1, 1, "", "", "ALERT-BUFFER"}},
         {kServerHello}, kHello + "ALERT-BUFFER", "(unfinished)", "handshake failed", true, 0},
        {"a failed handshake without an alert",
         {kStart, Handshake(SEC_E_ILLEGAL_MESSAGE, 1, 1)},
         {kServerHello}, kHello, "(unfinished)", "handshake failed", true, 0},
        {"an answer of the handshake call the client does not know",
         {kStart, Handshake(SEC_I_COMPLETE_AND_CONTINUE, 1, 1)},
         {kServerHello}, kHello, "(unfinished)", "0x00090314", true, 0},
        {"an answer of DecryptMessage the client does not know: no close_notify after it",
         {kStart, kDone, Decrypted(SEC_I_COMPLETE_NEEDED, 1)},
         {kServerHello + kServerFinished, kAnswer1},
         kHello + kFinished + kRequest, "(unfinished)", "0x00090313", false},
        {"DecryptMessage fails",
         {kStart, kDone, Decrypted(SEC_E_DECRYPT_FAILURE, 1)},
         {kServerHello + kServerFinished, kAnswer1},
         kHello + kFinished + kRequest, "(unfinished)", "Cannot decrypt", false},
        {"no credentials", {}, {kServerHello}, "", "(unfinished)", "No TLS credentials", true, 0,
         SEC_E_NO_CREDENTIALS},
    };
    // clang-format on
    for (const Case& c : cases)
        RunCase(c);
}

// Numeric hosts take no SNI and are matched against the certificate's addresses; anything else
// is a name.
TEST(TlsSession, NumericHostsAreRecognisedExactly) {
    struct Case {
        const char* host;
        // Otherwise the length of the address, 4 or 16 bytes.
        size_t size; // 0: a name
        // In network order, with "::" filled up by zeros: "2001:DB8::a:1" names four groups, so
        // four groups of zeros stand between 0d b8 and 00 0a. In "1:2:3:4:5:6:7::8" all eight are
        // named and nothing is left for "::" to stand for, so it is a name.
        std::vector<unsigned char> bytes = {};
    } cases[] = {
        {"127.0.0.1", 4, {127, 0, 0, 1}},
        {"0.0.0.0", 4, {0, 0, 0, 0}},
        {"255.255.255.255", 4, {255, 255, 255, 255}},
        {"::1", 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"[::1]", 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"::", 16, std::vector<unsigned char>(16, 0)},
        {"2001:DB8::a:1", 16, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0, 1}},
        {"1:2:3:4:5:6:7:8", 16, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
        {"1::", 16, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"::ffff:192.0.2.1", 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}},
        {"", 0},
        {"1234", 0},
        {"1.2.3", 0},
        {"1.2.3.4.5", 0},
        {"1.2.3.256", 0},
        {"01.2.3.4", 0},
        {"1.2.3.4.", 0},
        {".1.2.3", 0},
        {"1..3.4", 0},
        {"1.2.3.x", 0},
        {"www.example.com", 0},
        {"localhost", 0},
        {"123.example", 0},
        {"[127.0.0.1]", 0},
        {"[]", 0},
        {"[::1", 0},
        {":", 0},
        {":::", 0},
        {"1:::2", 0},
        {"1::2::3", 0},
        {"1:2:3:4:5:6:7", 0},
        {"1:2:3:4:5:6:7:8:9", 0},
        {"1:2:3:4:5:6:7::8", 0},
        {"12345::", 0},
        {"g::", 0},
        {":1::", 0},
        {"::1.2.3.4:5", 0},
        {"1.2.3.4::", 0},
        {"fe80::1%eth0", 0},
    };
    for (const Case& c : cases) {
        // Room for the longer kind of address. It is not initialised, and a name need not write to
        // it.
        unsigned char address[16];
        EXPECT_EQ(ParseNumericHost(c.host, address), c.size) << c.host;
        EXPECT_EQ(IsNumericHost(c.host), c.size != 0) << c.host;
        // The bytes are compared only if the size came out right; otherwise the check above has
        // already reported the case and the array may hold nothing of use.
        if (c.size && ParseNumericHost(c.host, address) == c.size) {
            EXPECT_EQ(std::vector<unsigned char>(address, address + c.size), c.bytes) << c.host;
        }
    }
}
