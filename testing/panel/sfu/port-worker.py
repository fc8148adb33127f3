#!/usr/bin/env python3
"""Source changes that let the mediasoup 3.19 worker build and run on Debian 12.

1. The worker is written against a libsrtp 3 fork (separate in/out buffers, size_t lengths);
   Debian ships libsrtp2 2.5, which protects in place with int lengths.
2. Debian's OpenSSL is built with kTLS. The worker's BIO callback answers 1 to every
   post-operation call that is not exactly BIO_CB_RETURN, so BIO_CTRL_GET_KTLS_SEND on its
   memory BIO says "yes", OpenSSL skips allocating its write buffer, and the worker crashes on
   the first DTLS ServerHello. The callback must pass the real result for every call that has
   the BIO_CB_RETURN flag.

Usage: port-worker.py <worker-dir>
"""
import pathlib
import sys

root = pathlib.Path(sys.argv[1])


def replace(path, old, new):
    file = root / path
    text = file.read_text()
    if old not in text:
        sys.exit(f"port-worker: {path}: expected text not found: {old.strip()[:70]!r}")
    file.write_text(text.replace(old, new, 1))


replace("include/RTC/SrtpSession.hpp",
        "srtp_stream_remove(this->session, uint32_t{ htonl(ssrc) });",
        "srtp_remove_stream(this->session, uint32_t{ htonl(ssrc) });")

# Error codes that libsrtp2 does not have.
replace("src/DepLibSRTP.cpp",
        '\t{ srtp_err_status_buffer_small,  "out buffer is too small" },\n'
        '\t{ srtp_err_status_cryptex_err,   "unsupported cryptex operation" }',
        "")
replace("src/DepLibSRTP.cpp",
        '{ srtp_err_status_pkt_idx_adv,   "packet index advanced, reset needed" },\n',
        '{ srtp_err_status_pkt_idx_adv,   "packet index advanced, reset needed" }\n')


def protect(fn, what):
    # Copy into the worker's encrypt buffer (which has room for the auth tag) and protect there.
    return (f"""		const srtp_err_status_t err = {fn}(
		  /*srtp_t ctx*/ this->session,
		  /*const uint8_t* {what}*/ *data,
		  /*size_t {what}_len*/ *len,
		  /*uint8_t* s{what}*/ encryptBuffer,
		  /*size_t* s{what}_len*/ std::addressof(encryptLen),
		  /*size_t mki_index*/ 0);""",
            f"""		std::memcpy(encryptBuffer, *data, *len);
		int inOutLen = static_cast<int>(*len);
		const srtp_err_status_t err = {fn}(this->session, encryptBuffer, &inOutLen);
		encryptLen = static_cast<size_t>(inOutLen);""")


def unprotect(fn, what):
    return (f"""		const srtp_err_status_t err = {fn}(
		  /*srtp_t ctx*/ this->session,
		  /*const uint8_t* s{what}*/ data,
		  /*size_t s{what}_len*/ *len,
		  /*uint8_t* {what}*/ data,
		  /*size_t* {what}_len*/ std::addressof(decryptLen));""",
            f"""		int inOutLen = static_cast<int>(*len);
		const srtp_err_status_t err = {fn}(this->session, data, &inOutLen);
		decryptLen = static_cast<size_t>(inOutLen);""")


session = "src/RTC/SrtpSession.cpp"
for old, new in (protect("srtp_protect", "rtp"), unprotect("srtp_unprotect", "rtp"),
                 protect("srtp_protect_rtcp", "rtcp"), unprotect("srtp_unprotect_rtcp", "rtcp")):
    replace(session, old, new)
replace(session, '#include "RTC/SrtpSession.hpp"', '#include "RTC/SrtpSession.hpp"\n#include <cstring>')

replace("src/RTC/DtlsTransport.cpp",
        "long resultOfcallback = (operationType == BIO_CB_RETURN) ? static_cast<long>(ret) : 1;",
        "long resultOfcallback = (operationType & BIO_CB_RETURN) ? static_cast<long>(ret) : 1;")
print("port-worker: sources ported")
