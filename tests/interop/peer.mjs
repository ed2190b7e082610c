// A Matrix device run by an independent crypto implementation (the Rust SDK's OlmMachine in
// WebAssembly), speaking to a homeserver with plain HTTP. It answers in one encrypted room:
//   "ping …"          -> "pong: ping …"
//   an encrypted file -> "file ok: <its text>"
//   "send me a file"  -> an encrypted file "js.txt"
// Lines on stdout: READY, DECRYPTED <body>, UTD <event id> <reason>, SENT <body>, ERROR <text>.
// With PEER_VERIFY set it also takes part in emoji verification (see verify.mjs); PEER_ROOM
// may then be empty, or name the direct conversation an in-room verification runs in.
import * as sdk from "@matrix-org/matrix-sdk-crypto-wasm";
import { verifier } from "./verify.mjs";

const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
};
const HS = env("PEER_HS");
const USER = env("PEER_USER");
const DEVICE = env("PEER_DEVICE");
const TOKEN = env("PEER_TOKEN");
const ROOM = process.env.PEER_VERIFY ? process.env.PEER_ROOM || "" : env("PEER_ROOM");
const say = (line) => process.stdout.write(line + "\n");
let txn = 0;

async function call(method, path, body, raw) {
  const headers = { Authorization: `Bearer ${TOKEN}` };
  let data;
  if (raw !== undefined) {
    headers["Content-Type"] = "application/octet-stream";
    data = raw;
  } else if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    data = typeof body === "string" ? body : JSON.stringify(body);
  }
  const res = await fetch(HS + path, { method, headers, body: data });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return text;
}
const enc = encodeURIComponent;

async function sendOne(req) {
  if (!req) return;
  let response;
  switch (req.type) {
    case sdk.RequestType.KeysUpload:
      response = await call("POST", "/_matrix/client/v3/keys/upload", req.body); break;
    case sdk.RequestType.KeysQuery:
      response = await call("POST", "/_matrix/client/v3/keys/query", req.body); break;
    case sdk.RequestType.KeysClaim:
      response = await call("POST", "/_matrix/client/v3/keys/claim", req.body); break;
    case sdk.RequestType.ToDevice:
      response = await call("PUT", `/_matrix/client/v3/sendToDevice/${enc(req.event_type)}/${enc(req.txn_id)}`, req.body); break;
    case sdk.RequestType.SignatureUpload:
      response = await call("POST", "/_matrix/client/v3/keys/signatures/upload", req.body); break;
    case sdk.RequestType.RoomMessage:
      // Verification messages in the room, encrypted as the room is.
      response = JSON.stringify({ event_id: await encryptAndSend(machine, req.event_type, JSON.parse(req.body)) }); break;
    default:
      return;
  }
  if (req.id) await machine.markRequestAsSent(req.id, req.type, response);
}

async function sendOutgoing() {
  for (const req of await machine.outgoingRequests()) await sendOne(req);
}

async function members() {
  const joined = JSON.parse(await call("GET", `/_matrix/client/v3/rooms/${enc(ROOM)}/joined_members`));
  return Object.keys(joined.joined || {});
}

async function encryptAndSend(machine, type, content) {
  // The bindings take ownership of the ids they are given, so every call gets fresh ones.
  const ids = await members();
  const users = () => ids.map((id) => new sdk.UserId(id));
  await machine.updateTrackedUsers(users());
  // Key queries only: the outgoing list may hold the very room message being sent.
  for (const req of await machine.outgoingRequests()) if (req.type === sdk.RequestType.KeysQuery) await sendOne(req);
  const claim = await machine.getMissingSessions(users());
  if (claim) {
    const response = await call("POST", "/_matrix/client/v3/keys/claim", claim.body);
    await machine.markRequestAsSent(claim.id, claim.type, response);
  }
  const settings = new sdk.EncryptionSettings();
  settings.historyVisibility = sdk.HistoryVisibility.Shared;
  settings.sharingStrategy = sdk.CollectStrategy.allDevices();
  for (const req of await machine.shareRoomKey(new sdk.RoomId(ROOM), users(), settings)) {
    const response = await call("PUT", `/_matrix/client/v3/sendToDevice/${enc(req.event_type)}/${enc(req.txn_id)}`, req.body);
    await machine.markRequestAsSent(req.id, req.type, response);
  }
  const encrypted = await machine.encryptRoomEvent(new sdk.RoomId(ROOM), type, JSON.stringify(content));
  const sent = await call("PUT", `/_matrix/client/v3/rooms/${enc(ROOM)}/send/m.room.encrypted/js${Date.now()}.${++txn}`, encrypted);
  return JSON.parse(sent).event_id;
}

async function sendEncrypted(machine, content) {
  await encryptAndSend(machine, "m.room.message", content);
  say(`SENT ${content.body}`);
}

const isVerificationEvent = (e) => (e.type || "").startsWith("m.key.verification.")
  || (e.type === "m.room.message" && ((e.content || {}).msgtype || "") === "m.key.verification.request");

async function download(mxc) {
  const [server, id] = mxc.replace("mxc://", "").split("/");
  const res = await fetch(`${HS}/_matrix/client/v1/media/download/${enc(server)}/${enc(id)}`,
    { headers: { Authorization: `Bearer ${TOKEN}` } });
  if (!res.ok) throw new Error(`download ${mxc}: ${res.status}`);
  return new Uint8Array(await res.arrayBuffer());
}

async function onMessage(machine, clear, sender) {
  const content = clear.content || {};
  if (sender === USER) return;
  if (content.file && content.file.url) {
    const bytes = await download(content.file.url);
    const info = { ...content.file };
    delete info.url;
    const plain = sdk.Attachment.decrypt(new sdk.EncryptedAttachment(bytes, JSON.stringify(info)));
    await sendEncrypted(machine, { msgtype: "m.text", body: `file ok: ${new TextDecoder().decode(plain)}` });
  } else if (typeof content.body === "string" && content.body.startsWith("ping")) {
    await sendEncrypted(machine, { msgtype: "m.text", body: `pong: ${content.body}` });
  } else if (content.body === "send me a file") {
    const attachment = sdk.Attachment.encrypt(new TextEncoder().encode("from the js peer"));
    const info = JSON.parse(attachment.mediaEncryptionInfo);
    const upload = JSON.parse(await call("POST", "/_matrix/media/v3/upload", undefined, attachment.encryptedData));
    await sendEncrypted(machine, { msgtype: "m.file", body: "js.txt", file: { ...info, url: upload.content_uri },
      info: { mimetype: "text/plain", size: 16 } });
  }
}

let machine;

async function main() {
  await sdk.initAsync();
  machine = await sdk.OlmMachine.initialize(new sdk.UserId(USER), new sdk.DeviceId(DEVICE));
  await sendOutgoing(machine); // device and one-time keys
  const verify = verifier(machine, call, sendOne, say,
    (content) => encryptAndSend(machine, "m.room.message", content));
  if (process.env.PEER_VERIFY) await verify.bootstrap();
  const decryptSettings = new sdk.DecryptionSettings(sdk.TrustRequirement.Untrusted);
  const seen = new Set();
  let since = null;
  let ready = false;
  let pending = [];
  for (;;) {
    const q = since ? `?timeout=5000&since=${enc(since)}` : "?timeout=0";
    const sync = JSON.parse(await call("GET", `/_matrix/client/v3/sync${q}`));
    since = sync.next_batch;
    const lists = sync.device_lists || {};
    const counts = new Map(Object.entries(sync.device_one_time_keys_count || {}));
    const fallback = new Set(sync.device_unused_fallback_key_types || []);
    await machine.receiveSyncChanges(JSON.stringify((sync.to_device || {}).events || []),
      new sdk.DeviceLists((lists.changed || []).map((u) => new sdk.UserId(u)),
                          (lists.left || []).map((u) => new sdk.UserId(u))),
      counts, fallback);
    await sendOutgoing(machine);
    const room = ((sync.rooms || {}).join || {})[ROOM];
    // Events whose key has not arrived yet are tried again after every sync.
    const events = pending.concat((room && room.timeline && room.timeline.events) || []);
    pending = [];
    for (const event of events) {
      if (seen.has(event.event_id)) continue;
      if (event.type !== "m.room.encrypted") {
        seen.add(event.event_id);
        if (isVerificationEvent(event)) await machine.receiveVerificationEvent(JSON.stringify(event), new sdk.RoomId(ROOM));
        continue;
      }
      let clear;
      try {
        const decrypted = await machine.decryptRoomEvent(JSON.stringify(event), new sdk.RoomId(ROOM), decryptSettings);
        clear = JSON.parse(decrypted.event);
      } catch (e) {
        say(`UTD ${event.event_id} ${e.message || e}`);
        pending.push(event);
        continue;
      }
      seen.add(event.event_id);
      if (isVerificationEvent(clear)) {
        // The verification takes the event as it reads in the clear.
        const plain = { ...event, type: clear.type, content: clear.content };
        await machine.receiveVerificationEvent(JSON.stringify(plain), new sdk.RoomId(ROOM));
        continue;
      }
      say(`DECRYPTED ${clear.content && clear.content.body}`);
      await onMessage(machine, clear, event.sender);
    }
    // After the room's events, so that an answer in the room is acted on in the same round.
    await verify.step();
    await sendOutgoing(machine);
    if (!ready) {
      ready = true;
      say("READY");
    }
  }
}

main().catch((e) => {
  say(`ERROR ${e.stack || e}`);
  process.exit(1);
});
