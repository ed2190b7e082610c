// Secure backup as the Matrix JS SDK's secret storage and the Rust SDK's OlmMachine (both from
// npm) do it, for one device of an account, through plain HTTP:
//   PEER_BACKUP_MODE=open   opens the account's secret storage with the recovery code given in
//                           PEER_RECOVERY, takes the cross-signing and backup keys from it, checks
//                           PEER_OTHER_DEVICE's signature and the backup's, restores the backup and
//                           decrypts the room's history.
//   PEER_BACKUP_MODE=setup  sets up cross-signing (password in PEER_PASSWORD), secret storage and
//                           a key backup, sends one encrypted message and backs its key up; the
//                           recovery code is the line "CODE <code>".
// Secrets come in through the environment, never the command line.
// Lines on stdout: KEYCHECK, CROSS_SIGNING, DEVICE_SIGNED, BACKUP_TRUSTED, IMPORTED, DECRYPTED,
// SENT, CODE, DONE; ERROR <text> on failure.
import * as sdk from "@matrix-org/matrix-sdk-crypto-wasm";
import anotherjson from "another-json";
import { decodeRecoveryKey, encodeRecoveryKey } from "matrix-js-sdk/lib/crypto-api/recovery-key.js";
import { ServerSideSecretStorageImpl } from "matrix-js-sdk/lib/secret-storage.js";
import { randomBytes } from "node:crypto";

const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
};
const HS = env("PEER_HS");
const USER = env("PEER_USER");
const DEVICE = env("PEER_DEVICE");
const TOKEN = env("PEER_TOKEN");
const ROOM = env("PEER_ROOM");
const MODE = env("PEER_BACKUP_MODE");
const say = (line) => process.stdout.write(line + "\n");
const enc = encodeURIComponent;
let txn = 0;

async function request(method, path, body) {
  const headers = { Authorization: `Bearer ${TOKEN}` };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const res = await fetch(HS + path, { method, headers,
    body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body) });
  return { status: res.status, text: await res.text() };
}

async function call(method, path, body) {
  const r = await request(method, path, body);
  if (r.status < 200 || r.status > 299) throw new Error(`${method} ${path}: ${r.status} ${r.text}`);
  return r.text;
}

let machine;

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
    case sdk.RequestType.KeysBackup:
      response = await call("PUT", `/_matrix/client/v3/room_keys/keys?version=${enc(req.version)}`, req.body); break;
    default:
      return;
  }
  if (req.id) await machine.markRequestAsSent(req.id, req.type, response);
}

async function sendOutgoing() {
  for (const req of await machine.outgoingRequests()) await sendOne(req);
}

// The account data as the JS SDK's secret storage reads and writes it.
const accountData = {
  async getAccountDataFromServer(type) {
    const r = await request("GET", `/_matrix/client/v3/user/${enc(USER)}/account_data/${enc(type)}`);
    if (r.status === 404) return null;
    if (r.status !== 200) throw new Error(`account data ${type}: ${r.status}`);
    return JSON.parse(r.text);
  },
  async setAccountData(type, content) {
    await call("PUT", `/_matrix/client/v3/user/${enc(USER)}/account_data/${enc(type)}`, content);
    return {};
  },
  on() {}, off() {}, addListener() {}, removeListener() {}, once() {}, emit() {},
};

async function trackSelf() {
  await machine.updateTrackedUsers([new sdk.UserId(USER)]);
  await sendOutgoing();
}

async function open() {
  const key = decodeRecoveryKey(env("PEER_RECOVERY"));
  const storage = new ServerSideSecretStorageImpl(accountData, {
    getSecretStorageKey: async ({ keys }) => [Object.keys(keys)[0], key],
  });
  const [keyId, info] = await storage.getKey();
  say(`KEYCHECK ${keyId && (await storage.checkKey(key, info)) ? "ok" : "failed"}`);

  // Our cross-signing keys, taken from secret storage, against what the server publishes.
  await trackSelf();
  const status = await machine.importCrossSigningKeys(await storage.get("m.cross_signing.master"),
    await storage.get("m.cross_signing.self_signing"), await storage.get("m.cross_signing.user_signing"));
  say(`CROSS_SIGNING ${status.hasMaster && status.hasSelfSigning && status.hasUserSigning ? "ok" : "missing"}`);
  const other = process.env.PEER_OTHER_DEVICE;
  if (other) {
    await trackSelf();
    const device = await machine.getDevice(new sdk.UserId(USER), new sdk.DeviceId(other));
    say(`DEVICE_SIGNED ${device && device.isCrossSignedByOwner() ? "yes" : "no"}`);
  }

  const backupKey = sdk.BackupDecryptionKey.fromBase64(await storage.get("m.megolm_backup.v1"));
  const version = JSON.parse(await call("GET", "/_matrix/client/v3/room_keys/version"));
  const trusted = (await machine.verifyBackup(version)).trusted();
  const matches = backupKey.megolmV1PublicKey.publicKeyBase64 === version.auth_data.public_key;
  say(`BACKUP_TRUSTED ${trusted && matches ? "yes" : "no"}`);

  const keys = JSON.parse(await call("GET", `/_matrix/client/v3/room_keys/keys?version=${enc(version.version)}`));
  const rooms = new Map();
  for (const [roomId, room] of Object.entries(keys.rooms || {})) {
    const sessions = new Map();
    for (const [sessionId, data] of Object.entries(room.sessions || {})) {
      const s = data.session_data;
      sessions.set(sessionId, JSON.parse(backupKey.decryptV1(s.ephemeral, s.mac, s.ciphertext)));
    }
    rooms.set(new sdk.RoomId(roomId), sessions);
  }
  const result = await machine.importBackedUpRoomKeys(rooms, undefined, version.version);
  say(`IMPORTED ${result.importedCount}`);

  const history = JSON.parse(await call("GET", `/_matrix/client/v3/rooms/${enc(ROOM)}/messages?dir=b&limit=100`));
  const settings = new sdk.DecryptionSettings(sdk.TrustRequirement.Untrusted);
  for (const event of (history.chunk || []).reverse()) {
    if (event.type !== "m.room.encrypted") continue;
    try {
      const clear = JSON.parse((await machine.decryptRoomEvent(JSON.stringify(event), new sdk.RoomId(ROOM), settings)).event);
      say(`DECRYPTED ${clear.content && clear.content.body}`);
    } catch (e) {
      say(`UTD ${event.event_id} ${e.message || e}`);
    }
  }
}

async function bootstrapCrossSigning() {
  const requests = await machine.bootstrapCrossSigning(true);
  if (requests.uploadKeysRequest) await sendOne(requests.uploadKeysRequest);
  const body = JSON.parse(requests.uploadSigningKeysRequest.body);
  let r = await request("POST", "/_matrix/client/v3/keys/device_signing/upload", body);
  if (r.status === 401) {
    body.auth = { type: "m.login.password", identifier: { type: "m.id.user", user: USER },
      password: env("PEER_PASSWORD"), session: JSON.parse(r.text).session };
    r = await request("POST", "/_matrix/client/v3/keys/device_signing/upload", body);
  }
  if (r.status !== 200) throw new Error(`device signing upload: ${r.status} ${r.text}`);
  await call("POST", "/_matrix/client/v3/keys/signatures/upload", requests.uploadSignaturesRequest.body);
}

async function sendEncrypted(content) {
  const users = () => [new sdk.UserId(USER)];
  await machine.updateTrackedUsers(users());
  await sendOutgoing();
  const settings = new sdk.EncryptionSettings();
  settings.historyVisibility = sdk.HistoryVisibility.Shared;
  settings.sharingStrategy = sdk.CollectStrategy.allDevices();
  for (const req of await machine.shareRoomKey(new sdk.RoomId(ROOM), users(), settings)) await sendOne(req);
  const encrypted = await machine.encryptRoomEvent(new sdk.RoomId(ROOM), "m.room.message", JSON.stringify(content));
  await call("PUT", `/_matrix/client/v3/rooms/${enc(ROOM)}/send/m.room.encrypted/js${Date.now()}.${++txn}`, encrypted);
  say(`SENT ${content.body}`);
}

async function setup() {
  await bootstrapCrossSigning();
  const key = new Uint8Array(randomBytes(32));
  const storage = new ServerSideSecretStorageImpl(accountData, {
    getSecretStorageKey: async ({ keys }) => [Object.keys(keys)[0], key],
  });
  const { keyId } = await storage.addKey("m.secret_storage.v1.aes-hmac-sha2", { key });
  await storage.setDefaultKeyId(keyId);
  const exported = await machine.exportCrossSigningKeys();
  await storage.store("m.cross_signing.master", exported.masterKey);
  await storage.store("m.cross_signing.self_signing", exported.self_signing_key);
  await storage.store("m.cross_signing.user_signing", exported.userSigningKey);

  const backupKey = sdk.BackupDecryptionKey.createRandomKey();
  const authData = { public_key: backupKey.megolmV1PublicKey.publicKeyBase64 };
  authData.signatures = JSON.parse((await machine.sign(anotherjson.stringify(authData))).asJSON());
  const { version } = JSON.parse(await call("POST", "/_matrix/client/v3/room_keys/version",
    { algorithm: "m.megolm_backup.v1.curve25519-aes-sha2", auth_data: authData }));
  await storage.store("m.megolm_backup.v1", backupKey.toBase64());
  await machine.enableBackupV1(authData.public_key, version);
  await machine.saveBackupDecryptionKey(backupKey, version);

  await sendEncrypted({ msgtype: "m.text", body: "from the js peer" });
  for (let req = await machine.backupRoomKeys(); req; req = await machine.backupRoomKeys()) await sendOne(req);
  say(`CODE ${encodeRecoveryKey(key)}`);
}

async function main() {
  await sdk.initAsync();
  machine = await sdk.OlmMachine.initialize(new sdk.UserId(USER), new sdk.DeviceId(DEVICE));
  await sendOutgoing(); // device and one-time keys
  if (MODE === "open") await open();
  else if (MODE === "setup") await setup();
  else throw new Error(`unknown mode ${MODE}`);
  say("DONE");
  process.exit(0);
}

main().catch((e) => {
  say(`ERROR ${e.stack || e}`);
  process.exit(1);
});
