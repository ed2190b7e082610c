// Emoji verification on the peer's side, driven by its sync loop. PEER_VERIFY is "accept" (the
// other device asks, we accept) or "start" (we ask PEER_OTHER_USER's device PEER_OTHER_DEVICE);
// "room-accept" and "room-start" do the same with PEER_OTHER_USER in the room PEER_ROOM (the
// request is a room message, sent by `sendToRoom(content)`, which answers its event id).
// PEER_SAS "mismatch" makes the peer reject the emoji, anything else confirms them.
// Lines on stdout: CROSS_SIGNING_READY, REQUESTED, REQUEST <phase>, EMOJI <names>,
// DONE device=<verified>, USER verified=<identity verified> (another user), CANCELLED <code>.
import * as sdk from "@matrix-org/matrix-sdk-crypto-wasm";

export function verifier(machine, call, sendOne, say, sendToRoom) {
  const inRoom = (process.env.PEER_VERIFY || "").startsWith("room-");
  const mode = (process.env.PEER_VERIFY || "").replace("room-", "");
  const otherUser = process.env.PEER_OTHER_USER;
  const otherDevice = process.env.PEER_OTHER_DEVICE;
  const mismatch = process.env.PEER_SAS === "mismatch";
  const seen = new Set();
  const once = (key) => !seen.has(key) && seen.add(key);
  let requested = false;
  let tracked = false;
  const known = new Map();
  let doneAt = 0;

  async function bootstrap() {
    const requests = await machine.bootstrapCrossSigning(true);
    if (requests.uploadKeysRequest) await sendOne(requests.uploadKeysRequest);
    await call("POST", "/_matrix/client/v3/keys/device_signing/upload", requests.uploadSigningKeysRequest.body);
    await call("POST", "/_matrix/client/v3/keys/signatures/upload", requests.uploadSignaturesRequest.body);
    say("CROSS_SIGNING_READY");
  }

  async function requestInRoom() {
    const identity = await machine.getIdentity(new sdk.UserId(otherUser));
    if (!identity) return;
    const content = JSON.parse(identity.verificationRequestContent([sdk.VerificationMethod.SasV1]));
    const eventId = await sendToRoom(content);
    identity.requestVerification(new sdk.RoomId(process.env.PEER_ROOM), new sdk.EventId(eventId),
      [sdk.VerificationMethod.SasV1]);
    requested = true;
    say("REQUESTED");
  }

  async function request() {
    if (inRoom) return requestInRoom();
    const user = new sdk.UserId(otherUser);
    const device = await machine.getDevice(user, new sdk.DeviceId(otherDevice));
    if (!device) return;
    const [, out] = await device.requestVerification([sdk.VerificationMethod.SasV1]);
    await sendOne(out);
    requested = true;
    say("REQUESTED");
  }

  async function step() {
    if (!mode) return;
    if (!tracked) {
      // The other party's device keys are needed to check its MAC.
      await machine.updateTrackedUsers([new sdk.UserId(otherUser)]);
      tracked = true;
      return;
    }
    if (mode === "start" && !requested) await request();
    // A finished request in a room leaves the machine's list: the ones seen are kept.
    for (const req of machine.getVerificationRequests(new sdk.UserId(otherUser))) known.set(req.flowId, req);
    for (const req of known.values()) {
      const id = req.flowId;
      if (once(`seen ${id}`)) say(`REQUEST ${req.phase()}`);
      if (req.phase() === sdk.VerificationRequestPhase.Requested && !req.weStarted() && mode === "accept") {
        const out = req.accept();
        if (out) await sendOne(out);
      }
      if (req.phase() === sdk.VerificationRequestPhase.Ready && req.weStarted() && once(`start ${id}`)) {
        const started = await req.startSas();
        if (started) await sendOne(started[1]);
      }
      const sas = req.getVerification();
      if (sas instanceof sdk.Sas && !sas.isCancelled()) {
        if (!sas.weStarted() && !sas.hasBeenAccepted() && once(`sas ${id}`)) await sendOne(sas.accept());
        const emoji = sas.emoji();
        if (emoji && once(`emoji ${id}`)) {
          say(`EMOJI ${emoji.map((e) => e.description).join(",")}`);
          if (mismatch) await sendOne(sas.cancelWithCode("m.mismatched_sas"));
          else for (const out of await sas.confirm()) await sendOne(out);
        }
      }
      if (req.isDone() && once(`done ${id}`)) {
        const device = await machine.getDevice(new sdk.UserId(otherUser), new sdk.DeviceId(otherDevice));
        say(`DONE device=${device && device.isVerified()}`);
        if (otherUser !== process.env.PEER_USER) doneAt = Date.now();
      }
      if (req.isCancelled() && once(`cancel ${id}`)) say(`CANCELLED ${req.cancelInfo.cancelCode()}`);
    }
    // The other user's identity counts as verified once our signature of it is read back.
    if (doneAt) {
      const identity = await machine.getIdentity(new sdk.UserId(otherUser));
      const verified = !!identity && identity.isVerified();
      if (verified || Date.now() - doneAt > 25000) {
        say(`USER verified=${verified}`);
        doneAt = 0;
      }
    }
  }

  return { bootstrap, step };
}
