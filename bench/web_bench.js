// web_bench: many browser tabs on the door at once, through make serve-web's parts, in one
// headless Chromium, each tab a caller of its own at the book list: the first prompt after
// navigation, a key's echo in the page's terminal buffer, and the private memory each web caller
// costs (bridge and door), beside one raw TCP caller on the door's line in the same run.
//
//   build/web_bench [tabs] [keys per tab] [at-once]     (100, 5, tabs one after another)
//
// By default the tabs arrive one after another, each finding the others connected, as callers
// from many browsers do; "at-once" opens them all in the same moment, which measures the one
// Chromium's own start-up of that many pages as well.
"use strict";

const fs = require("node:fs");
const net = require("node:net");
const front = require("../tests/web/web_front.js");

const kTabs = Number(process.argv[2] || 100);
const kKeysPerTab = Number(process.argv[3] || 5);
const kAtOnce = process.argv[4] === "at-once";
const kNameQuestion = "Your name, to keep your places:";
const kBookPrompt = "(1-39 or R)?";
const kGoalFirstPromptMs = 1000;
const kGoalEchoMs = 20;
const kGoalMemoryMb = 4;

function percentile(values, fraction) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(fraction * sorted.length) - 1)];
}

function verdict(met) {
  return met ? "met" : "MISSED";
}

function figures(values) {
  const p = (f) => percentile(values, f).toFixed(2);
  return `p50 ${p(0.5)} ms, p99 ${p(0.99)} ms, max ${Math.max(...values).toFixed(2)} ms over ${values.length}`;
}

// The socket inodes of the TCP connections to the port: the bridge's ends on the door's line.
function socketsTo(port) {
  const inodes = new Set();
  for (const line of fs.readFileSync("/proc/net/tcp", "utf8").split("\n").slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields.length > 9 && parseInt(fields[2].split(":")[1], 16) === port) inodes.add(fields[9]);
  }
  return inodes;
}

function holdsSocket(pid, inodes) {
  try {
    for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
      const target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      const inode = /^socket:\[(\d+)\]$/.exec(target);
      if (inode && inodes.has(inode[1])) return true;
    }
  } catch {
    // a process that ended meanwhile
  }
  return false;
}

// The private memory (its own pages, clean or dirty) of every process in the group, in kB, in
// all and by program; websockify's processes that bridge a caller to the door's line count apart
// from those that serve the page (one for each connection a browser keeps open after loading it).
function groupMemory(groupId, linePort) {
  const bridges = linePort ? socketsTo(linePort) : new Set();
  const byProgram = new Map();
  let total = 0;
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[2]) !== groupId) continue;  // field 5, the process group
      const rollup = fs.readFileSync(`/proc/${entry}/smaps_rollup`, "utf8");
      let own = 0;
      for (const match of rollup.matchAll(/^Private_(?:Clean|Dirty):\s+(\d+) kB/gm)) {
        own += Number(match[1]);
      }
      const words = fs.readFileSync(`/proc/${entry}/cmdline`, "latin1").split("\0");
      const program = words[0].endsWith("python3") || words[0] === "bash" ? words[1] : words[0];
      let name = program.slice(program.lastIndexOf("/") + 1);
      if (name === "websockify" && holdsSocket(entry, bridges)) name = "websockify, bridging";
      const [count, kb] = byProgram.get(name) || [0, 0];
      byProgram.set(name, [count + 1, kb + own]);
      total += own;
    } catch {
      // a process that ended meanwhile
    }
  }
  return { total, byProgram };
}

function programKb(memory, name) {
  const [, kb] = memory.byProgram.get(name) || [0, 0];
  return kb;
}

// The page's own key path, from its terminal's input (as a key typed there) through the
// WebSocket, websockify and the door, back to the echo parsed into the buffer.
function pageKeyToEcho(page, key, echoed) {
  return page.evaluate(
    (key, echoed) =>
      new Promise((resolve) => {
        const terminal = quillery.terminal;
        const buffer = terminal.buffer.active;
        const row = () => buffer.getLine(buffer.viewportY + buffer.cursorY).translateToString(true);
        const start = performance.now();
        const listener = terminal.onWriteParsed(() => {
          if (row().trimEnd().endsWith(echoed)) {
            listener.dispose();
            resolve(performance.now() - start);
          }
        });
        terminal.input(key, true);
      }),
    key,
    echoed,
  );
}

// Navigation to the name question in the page's buffer, on the page's own clock (whose origin
// is the navigation's start).
function pageFirstPrompt(page, question) {
  return page.evaluate(
    (question) =>
      new Promise((resolve) => {
        const asked = (terminal) => {
          const buffer = terminal.buffer.active;
          for (let row = 0; row < terminal.rows; ++row) {
            const line = buffer.getLine(buffer.viewportY + row);
            if (line && line.translateToString(true).startsWith(question)) return true;
          }
          return false;
        };
        const watch = () => {
          const terminal = globalThis.quillery && quillery.terminal;
          if (!terminal) return setTimeout(watch, 1);
          if (asked(terminal)) return resolve(performance.now());
          const listener = terminal.onWriteParsed(() => {
            if (!asked(terminal)) return;
            listener.dispose();
            resolve(performance.now());
          });
        };
        watch();
      }),
    question,
  );
}

async function tabToBookList(browser, url, n) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.goto(url);
  const firstPrompt = await pageFirstPrompt(page, kNameQuestion);
  const input = (keys) => page.evaluate((keys) => quillery.terminal.input(keys, true), keys);
  await input(`READER ${n}\r`);
  await front.waitForText(page, "Are you blind (Y/N)?");
  await input("n\r");
  await front.waitForText(page, "Press the SPACE bar to continue");
  await input(" ");
  await front.waitForText(page, "Please Select A Book Set?");
  await input("o\r");
  await front.waitForText(page, kBookPrompt);
  return { context, page, firstPrompt };
}

// One caller on the door's raw line, as the bridge is: the same visit, read as bytes.
class RawCaller {
  constructor(port) {
    this.port = port;
    this.received = "";
    this.waiter = null;
  }

  connect() {
    const start = process.hrtime.bigint();
    this.socket = net.connect(this.port, "127.0.0.1");
    this.socket.setNoDelay(true);
    this.socket.on("data", (data) => {
      this.received += data.toString("latin1");
      if (this.waiter) this.waiter();
    });
    return this.waitFor(kNameQuestion).then(() => Number(process.hrtime.bigint() - start) / 1e6);
  }

  // Waits for the text among what came since the last wait, read as a terminal shows it: the
  // display files colour every character, so the colour codes go first.
  waitFor(text) {
    return new Promise((resolve) => {
      const check = () => {
        if (!this.received.replace(/\x1b\[[0-9;?]*[ -/]*[@-~]/g, "").includes(text)) return;
        this.received = "";
        this.waiter = null;
        resolve();
      };
      this.waiter = check;
      check();
    });
  }

  async keyToEcho(key, echoed) {
    this.received = "";
    const start = process.hrtime.bigint();
    this.socket.write(key);
    await this.waitFor(echoed);
    return Number(process.hrtime.bigint() - start) / 1e6;
  }

  async toBookList() {
    this.socket.write("RAW CALLER\r");
    await this.waitFor("Are you blind (Y/N)? ");
    this.socket.write("n\r");
    await this.waitFor("Press the SPACE bar to continue");
    this.socket.write(" ");
    await this.waitFor("Please Select A Book Set?");
    this.socket.write("o\r");
    await this.waitFor(kBookPrompt);
  }
}

async function main() {
  const missing = front.missingComponent();
  if (missing) {
    console.log(`web_bench: ${missing}; nothing measured`);
    return;
  }
  const server = await front.startServeWeb();
  const browser = await front.launchChromium([
    // Every tab is a caller: none is slowed for being in the background.
    "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding",
    "--disable-backgrounding-occluded-windows",
  ]);
  try {
    const group = server.groupId;
    const idle = groupMemory(group, server.linePort);

    const raw = new RawCaller(server.linePort);
    const rawFirst = await raw.connect();
    await raw.toBookList();
    const rawKb = groupMemory(group, server.linePort).total - idle.total;
    const rawEchoes = [];
    for (let i = 0; i < kKeysPerTab * 4; ++i) {
      rawEchoes.push(await raw.keyToEcho("1", "1"));
      await raw.keyToEcho("\x7f", "\b \b");
    }

    const url = `${server.url}?renderer=dom`;
    let tabs = [];
    if (kAtOnce) {
      tabs = await Promise.all(
        Array.from({ length: kTabs }, (_, n) => tabToBookList(browser, url, n + 1)));
    } else {
      for (let n = 1; n <= kTabs; ++n) tabs.push(await tabToBookList(browser, url, n));
    }
    const withTabs = groupMemory(group, server.linePort);
    const webKb = (withTabs.total - idle.total - rawKb) / kTabs;
    // websockify's listener and the processes serving the page, beyond the listener at rest.
    const pageKb = programKb(withTabs, "websockify") - programKb(idle, "websockify");
    const connectionKb = webKb - pageKb / kTabs;
    const echoes = [];
    for (const { page } of tabs) {
      for (let i = 0; i < kKeysPerTab; ++i) {
        echoes.push(await pageKeyToEcho(page, "1", `${kBookPrompt} 1`));
        await pageKeyToEcho(page, "\x7f", kBookPrompt);
      }
    }
    const firstPrompts = tabs.map((tab) => tab.firstPrompt);

    const firstP99 = percentile(firstPrompts, 0.99);
    const echoP99 = percentile(echoes, 0.99);
    const arrival = kAtOnce ? "all opened at once" : "opened one after another";
    console.log(`-- ${kTabs} tabs in one headless Chromium (DOM renderer), ${arrival}, each a caller at the book list`);
    console.log(`navigation -> name question in the buffer: ${figures(firstPrompts)}`);
    console.log(`  one raw TCP caller in the same run, connect -> name question: ${rawFirst.toFixed(2)} ms`);
    console.log(`  p99 ${firstP99.toFixed(0)} ms (goal: <= ${kGoalFirstPromptMs} ms, ${verdict(firstP99 <= kGoalFirstPromptMs)})`);
    console.log(`key -> echo in the buffer, all tabs connected: ${figures(echoes)}`);
    console.log(`  the raw TCP caller: ${figures(rawEchoes)}`);
    console.log(`  p99 ${echoP99.toFixed(2)} ms (goal: <= ${kGoalEchoMs} ms, ${verdict(echoP99 <= kGoalEchoMs)})`);
    const mb = (kb) => (kb / 1024).toFixed(2);
    console.log(`private memory of a web caller's connection (bridge and door): ${mb(connectionKb)} MB`);
    console.log(`  the raw TCP caller (its door, and what the listeners grew by): ${mb(rawKb)} MB`);
    console.log(`  (goal: <= ${kGoalMemoryMb} MB, ${verdict(connectionKb / 1024 <= kGoalMemoryMb)})`);
    console.log(`  and websockify serving the page, for the connections the browser keeps open: ${mb(pageKb / kTabs)} MB a caller, ${mb(webKb)} MB in all`);
    for (const [name, [count, kb]] of withTabs.byProgram) {
      console.log(`  ${name}: ${count} processes, ${(kb / 1024).toFixed(1)} MB in all`);
    }
    raw.socket.destroy();
    for (const { context } of tabs) await context.close();
  } finally {
    await browser.close();
    await server.stop();
  }
}

main().catch((error) => {
  console.error(`web_bench: ${error.stack || error}`);
  process.exitCode = 1;
});
