// A small socket.io server for the socket.io client's own tests and benchmark: the real
// socket.io server with behaviour chosen per namespace, auth and event.
//
//   node socketio-peer.mjs [--cert FILE --key FILE] [--path /rtc/signaling]
//                          [--ping-interval MS] [--ping-timeout MS]
//
// Listens on a free loopback port (TLS when a certificate is given) and prints {"port": N} on
// the first line of stdout. Exits when stdin closes, so it never outlives the test that started it.
//
// Namespaces: any "/name"; "/hang" never answers the connect request.
// Auth: token "refuse" is refused with a message and nested data; "refuse-plain" without data.
// On connect the peer emits "welcome" with the auth, query and namespace it saw.
// Events the peer answers:
//   echo ...args            emits "echo" with the same arguments
//   ack-echo ...args, ack   acknowledges with the same arguments
//   ack-late ms, ack        acknowledges with "late" after ms
//   never-ack ..., ack      never acknowledges
//   echo-later ms           emits "echo" with "later" after ms
//   burst n                 emits "burst" {i} for i = 0…n-1, in order
//   binary                  emits "bin" with a Buffer, then "after-binary"
//   binary-ack ack          acknowledges with a Buffer
//   garbage                 writes an unreadable socket.io packet
//   kick                    disconnects the socket (the server's namespace disconnect)
//   close-transport         closes the underlying connection
//   go-silent               stops the heartbeat and ignores everything from then on
//   sink ...                counts, no answer; count ack  acknowledges with the count
import { readFileSync } from "node:fs";
import { createServer as createHttp } from "node:http";
import { createServer as createHttps } from "node:https";
import { Server } from "socket.io";

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const cert = option("cert");
const key = option("key");
const httpServer = cert ? createHttps({ cert: readFileSync(cert), key: readFileSync(key) }) : createHttp();
const io = new Server(httpServer, {
  path: option("path", "/socket.io"),
  transports: ["websocket"],
  pingInterval: Number(option("ping-interval", 25000)),
  pingTimeout: Number(option("ping-timeout", 20000)),
  serveClient: false,
});

function admit(socket, next) {
  const token = socket.handshake.auth?.token;
  if (token === "refuse") {
    const err = new Error("admission refused");
    err.data = { code: "invalid_rtc_admission", detail: { retry: false, hints: ["renew", 2] } };
    return next(err);
  }
  if (token === "refuse-plain") return next(new Error("refused without data"));
  next();
}

function lastIsAck(args) {
  return args.length > 0 && typeof args[args.length - 1] === "function" ? args.pop() : null;
}

function attach(socket) {
  let silent = false;
  let sunk = 0;
  socket.emit("welcome", { auth: socket.handshake.auth, query: socket.handshake.query, nsp: socket.nsp.name });

  const handlers = {
    echo: (args) => socket.emit("echo", ...args),
    "ack-echo": (args, ack) => ack?.(...args),
    "ack-late": ([ms], ack) => setTimeout(() => ack?.("late"), Number(ms)),
    "never-ack": () => {},
    "echo-later": ([ms]) => setTimeout(() => socket.emit("echo", "later"), Number(ms)),
    burst: ([n]) => {
      for (let i = 0; i < Number(n); i++) socket.emit("burst", { i });
    },
    binary: () => {
      socket.emit("bin", Buffer.from([1, 2, 3]));
      socket.emit("after-binary", "ok");
    },
    "binary-ack": (args, ack) => ack?.(Buffer.from([1, 2])),
    garbage: () => socket.conn.write("2[broken"),
    kick: () => socket.disconnect(),
    "close-transport": () => socket.conn.close(),
    "go-silent": () => {
      silent = true;
      const conn = socket.conn;
      clearTimeout(conn.pingIntervalTimer);
      clearTimeout(conn.pingTimeoutTimer);
      conn.pingIntervalTimer = null;
      conn.pingTimeoutTimer = null;
    },
    sink: () => {
      sunk += 1;
    },
    count: (args, ack) => ack?.(sunk),
  };

  socket.onAny((event, ...args) => {
    if (silent) return;
    const ack = lastIsAck(args);
    handlers[event]?.(args, ack);
  });
}

for (const nsp of [io.of("/"), io.of(/^\/(?!hang$)[\w-]+$/)]) {
  nsp.use(admit);
  nsp.on("connection", attach);
}
io.of("/hang").use(() => {});

httpServer.listen(0, "127.0.0.1", () => {
  process.stdout.write(JSON.stringify({ port: httpServer.address().port }) + "\n");
});
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
