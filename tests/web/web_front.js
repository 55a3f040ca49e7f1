// What the browser tests and the browser benchmark share: make serve-web's parts started on free
// ports (tools/serve-web.sh itself, in a directory of its own), Debian's Chromium started headless
// through puppeteer-core, and the screen of the page read from its xterm.js terminal.
"use strict";

const assert = require("node:assert/strict");
const { spawn, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");

const buildDir = process.env.QUILL_BUILD_DIR || path.resolve(__dirname, "../../build");
const sourceDir = process.env.QUILL_SOURCE_DIR || path.resolve(__dirname, "../..");
const chromiumPath = process.env.QUILL_CHROMIUM || "/usr/bin/chromium";
const kWaitMs = 15000;

// Why the browser front cannot run here, or "" when it can.
function missingComponent() {
  if (!fs.existsSync(chromiumPath)) {
    return `Chromium is not installed at ${chromiumPath} (apt-get install chromium)`;
  }
  for (const program of ["websockify", "socat"]) {
    if (spawnSync("sh", ["-c", `command -v ${program}`]).status !== 0) {
      return `${program} is not installed (apt-get install ${program})`;
    }
  }
  try {
    require.resolve("puppeteer-core");
  } catch {
    return "puppeteer-core is not brought in (the build's npm ci, build/web-test)";
  }
  return "";
}

// A port nobody listens on now.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Whether the promise settled within timeoutMs.
async function within(promise, timeoutMs) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(false), timeoutMs);
  });
  try {
    return await Promise.race([promise.then(() => true, () => true), late]);
  } finally {
    clearTimeout(timer);
  }
}

function signalGroup(groupId, signal) {
  try {
    process.kill(-groupId, signal);
  } catch {
    // already gone
  }
}

// Where the tests say what they waited for and when it came; nowhere unless they ask.
let trace = () => {};
function traceTo(write) {
  trace = write;
}

async function until(condition, what, timeoutMs = kWaitMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) {
      trace(`${new Date().toISOString()} seen: ${what}\n`);
      return value;
    }
    if (Date.now() > deadline) throw new Error(`waited ${timeoutMs} ms for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// tools/serve-web.sh on free ports, with its node directories in a directory of its own; stop()
// ends its process group, which holds the listeners and every visit they started.
async function startServeWeb(environment = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quill-web-"));
  const webPort = await freePort();
  const linePort = await freePort();
  const said = [];
  const server = spawn("bash", [path.join(sourceDir, "tools/serve-web.sh"), buildDir], {
    env: { ...process.env, ...environment, WEB_PORT: String(webPort), LINE_PORT: String(linePort),
           SERVE_DIR: dir },
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  server.stdout.on("data", (data) => said.push(data));
  server.stderr.on("data", (data) => said.push(data));
  const ended = new Promise((resolve) => server.on("exit", resolve));
  const url = `http://127.0.0.1:${webPort}/`;
  await until(async () => {
    if (server.exitCode !== null) throw new Error(`serve-web ended: ${Buffer.concat(said)}`);
    try {
      return (await fetch(url)).ok;
    } catch {
      return false;
    }
  }, `the page at ${url}`);
  return {
    url,
    dir,
    linePort,
    groupId: server.pid,  // the script leads a process group of its own
    said: () => Buffer.concat(said).toString(),
    // A script that has not ended 5 s after SIGTERM is killed, so that a stuck visit cannot
    // hold the test past its time; whatever of its group outlives it (a bridge's child that
    // stays on its connection) is killed then too.
    async stop() {
      signalGroup(server.pid, "SIGTERM");
      if (!(await within(ended, 5000))) signalGroup(server.pid, "SIGKILL");
      await ended;
      signalGroup(server.pid, "SIGKILL");
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Debian's Chromium, headless, with a profile of its own. WebGL comes from SwiftShader, the
// software renderer, as there is no GPU here; the sandbox needs a user other than root.
// Every request to the browser fails after 30 s instead of waiting for ever, and close() kills
// a browser that has not closed within 10 s, saying so with the end of what it printed.
async function launchChromium(extraArgs = []) {
  const puppeteer = require("puppeteer-core");
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "quill-chromium-"));
  const args = [
    "--headless=new",
    "--use-angle=swiftshader",
    "--enable-unsafe-swiftshader",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    `--user-data-dir=${profile}`,
    ...extraArgs,
  ];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    args,
    defaultViewport: { width: 800, height: 560 },
    protocolTimeout: 30000,
  });
  const chromium = browser.process();
  let printed = "";
  chromium.stderr?.on("data", (data) => {
    printed = (printed + data).slice(-4000);
  });
  const exited = new Promise((resolve) => {
    if (chromium.exitCode !== null || chromium.signalCode !== null) resolve();
    else chromium.once("exit", resolve);
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    if (!(await within(close(), 10000))) {
      process.stderr.write(`Chromium did not close within 10 s; killed. It printed:\n${printed}\n`);
      chromium.kill("SIGKILL");
    }
    await exited;
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// The page's 25 rows as text, read from xterm.js's buffer.
function screenRows(page) {
  return page.evaluate(() => {
    const terminal = globalThis.quillery && globalThis.quillery.terminal;
    if (!terminal) return [];
    const buffer = terminal.buffer.active;
    const rows = [];
    for (let row = 0; row < terminal.rows; ++row) {
      const line = buffer.getLine(buffer.viewportY + row);
      rows.push(line ? line.translateToString(true) : "");
    }
    return rows;
  });
}

async function waitForScreen(page, condition, what) {
  let rows = [];
  try {
    return await until(async () => {
      rows = await screenRows(page);
      return condition(rows) && rows;
    }, what);
  } catch (error) {
    error.message += `\n${rows.join("\n")}`;
    throw error;
  }
}

function waitForText(page, text) {
  return waitForScreen(page, (rows) => rows.some((row) => row.includes(text)), `"${text}"`);
}

// Types keys into the page's terminal as a person at the keyboard would.
async function type(page, keys) {
  await page.focus(".xterm-helper-textarea");
  for (const key of keys) {
    if (key.length > 1) await page.keyboard.press(key);
    else await page.keyboard.type(key);
  }
}

module.exports = {
  assert,
  buildDir,
  sourceDir,
  missingComponent,
  freePort,
  traceTo,
  until,
  startServeWeb,
  launchChromium,
  screenRows,
  waitForScreen,
  waitForText,
  type,
};
