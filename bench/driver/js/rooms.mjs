// The benchmark peer for the driver's `rooms`: matrix-js-sdk's initial sync into its default
// in-memory store, then one line per room (id, tab, name).
//   node rooms.mjs [--crypto] HOMESERVER_URL USER_ID ACCESS_TOKEN
// --crypto: the SDK's Rust crypto (in-memory store) set up before the sync, as an app with
// encryption starts.
import { ClientEvent, SyncState, createClient } from "matrix-js-sdk";
import { logger } from "matrix-js-sdk/lib/logger.js";

const args = process.argv.slice(2);
const withCrypto = args[0] === "--crypto";
const [baseUrl, userId, accessToken, extra] = withCrypto ? args.slice(1) : args;
if (!accessToken || extra !== undefined) {
  process.stderr.write("usage: node rooms.mjs [--crypto] HOMESERVER_URL USER_ID ACCESS_TOKEN\n");
  process.exit(2);
}
// The SDK's info lines would go to stdout among the rooms.
logger.setLevel("warn");
// The Rust crypto's tracing writes through console.debug and co., which Node sends to stdout.
console.debug = console.info = console.log = console.error;

const client = createClient({ baseUrl, userId, accessToken, deviceId: "BENCHJS" });
client.on(ClientEvent.Sync, (state, _prev, data) => {
  if (state === SyncState.Prepared) {
    client.stopClient();
    const lines = client.getRooms().map((r) => `${r.roomId}\t${r.name}\n`).join("");
    process.stdout.write(lines, () => process.exit(0));
  } else if (state === SyncState.Error) {
    process.stderr.write(`sync failed: ${data?.error?.message ?? "unknown"}\n`);
    process.exit(1);
  }
});
if (withCrypto) {
  await client.initRustCrypto({ useIndexedDB: false });
}
await client.startClient({ initialSyncLimit: 30 });
