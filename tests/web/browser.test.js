// The door in a real browser: make serve-web's parts, headless Chromium, a whole visit with each
// of xterm.js's renderers, read from the page's terminal as its caller sees it.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  assert,
  buildDir,
  missingComponent,
  traceTo,
  until,
  startServeWeb,
  launchChromium,
  screenRows,
  waitForScreen,
  waitForText,
  type,
} = require("./web_front.js");

const kNameQuestion = "Your name, to keep your places:";
const kBlindQuestion = "Are you blind (Y/N)?";
const kPagePrompt = "Please select: [F]  Forward   [B]  Back  [R]  Return?";
const kGenesisTitle = "Books of The Old Testament: Genesis";
const kScreenshots = path.join(buildDir, "web-test", "screenshots");

// What each test waited for and when it came, for the output of a test that failed.
traceTo((line) => process.stderr.write(line));
// No test may hang: each fails after its time, and the runner then ends whatever is left.
const kTestMs = 90000;

const missing = missingComponent();
// Outside CI a machine without the browser skips with the reason; CI must run it.
const skip = missing && process.env.CI !== "true" ? `skipped: ${missing}` : false;

function genesisPage(rows) {
  return rows[0] === kGenesisTitle && rows[22].startsWith(kPagePrompt);
}

async function screenshot(page, name) {
  fs.mkdirSync(kScreenshots, { recursive: true });
  await page.screenshot({ path: path.join(kScreenshots, `${name}.png`) });
}

// The visit's log entries from the last time the caller came on line, across all nodes.
function lastVisitLog(dir, name) {
  let last = "";
  for (const entry of fs.readdirSync(dir)) {
    const log = path.join(dir, entry, "QLY.log");
    if (!entry.startsWith("node") || !fs.existsSync(log)) continue;
    const text = fs.readFileSync(log, "latin1");
    const at = text.lastIndexOf(`Quillery On-line With ${name} from`);
    if (at >= 0) last = text.slice(at);
  }
  return last;
}

// From the screen-reader question to the first page of Genesis shown; returns that screen.
async function intoGenesis(page) {
  await waitForText(page, kBlindQuestion);
  await type(page, ["n", "Enter"]);
  await waitForText(page, "Press the SPACE bar to continue");
  await type(page, [" "]);
  await waitForText(page, "Please Select A Book Set?");
  await type(page, ["o", "Enter"]);
  await waitForText(page, "(1-39 or R)?");
  await type(page, ["1", "Enter"]);
  return waitForScreen(page, genesisPage, "the first page of Genesis");
}

for (const renderer of ["dom", "webgl"]) {
  test(`a caller reads Genesis in Chromium with the ${renderer} renderer`, { skip, timeout: kTestMs }, async (t) => {
    assert.equal(missing, "", missing);
    const server = await startServeWeb();
    t.after(() => server.stop());
    const browser = await launchChromium();
    t.after(() => browser.close());
    const url = `${server.url}?renderer=${renderer}`;
    const name = `RUTH ${renderer.toUpperCase()}`;

    const context = await browser.createBrowserContext();
    let page = await context.newPage();
    await page.goto(url);
    await waitForText(page, kNameQuestion);
    assert.equal(await page.evaluate(() => quillery.renderer), renderer);
    await screenshot(page, `${renderer}-name`);
    await type(page, [...name.toLowerCase(), "Enter"]);

    // The greeting's box, sent in code page 437 and drawn from the Unicode box characters.
    await waitForText(page, kBlindQuestion);
    await type(page, ["n", "Enter"]);
    const greeting = await waitForText(page, "Press the SPACE bar to continue");
    assert.ok(greeting.some((row) => row.includes(`╔${"═".repeat(76)}╗`)), greeting.join("\n"));
    assert.ok(greeting.some((row) => row.includes(`╚${"═".repeat(76)}╝`)), greeting.join("\n"));
    assert.ok(greeting.some((row) => /║ *Q U I L L E R Y *║/.test(row)), greeting.join("\n"));
    await screenshot(page, `${renderer}-greeting`);
    await type(page, [" "]);
    await waitForText(page, "Please Select A Book Set?");
    await screenshot(page, `${renderer}-book-sets`);
    await type(page, ["o", "Enter"]);
    await waitForText(page, "(1-39 or R)?");
    await type(page, ["1", "Enter"]);
    const first = await waitForScreen(page, genesisPage, "the first page of Genesis");
    await screenshot(page, `${renderer}-genesis`);

    // Down-arrow is a key of its own, not a letter: the page stays and F is still the first
    // character of the answer.
    await type(page, ["ArrowDown", "f"]);
    const typed = await waitForScreen(page, (rows) => rows[22] === `${kPagePrompt} F`, "F typed");
    assert.deepEqual(typed.slice(0, 22), first.slice(0, 22));
    await type(page, ["Enter"]);
    const second = await waitForScreen(
      page, (rows) => genesisPage(rows) && rows[2] !== first[2], "the next page of Genesis");
    // Backspace takes the letter back.
    await type(page, ["b"]);
    await waitForScreen(page, (rows) => rows[22] === `${kPagePrompt} B`, "B typed");
    await type(page, ["Backspace"]);
    await waitForScreen(page, (rows) => rows[22].trimEnd() === kPagePrompt, "B taken back");

    // Closing the tab is the caller's hang-up: the door ends and keeps the page.
    await page.close();
    const closed = Date.now();
    const log = await until(() => {
      const visit = lastVisitLog(server.dir, name);
      return visit.includes("End Of Operations") && visit;
    }, "the door's end after the tab closed", 5000);
    assert.ok(Date.now() - closed <= 5000);
    assert.match(log, /Visit Ended: Caller Hung Up/);

    // A new tab: the page answers the name question itself, and Genesis opens where it was left.
    page = await context.newPage();
    await page.goto(url);
    await waitForText(page, kBlindQuestion);
    const again = await intoGenesis(page);
    assert.equal(again[2], second[2]);
    assert.match(lastVisitLog(server.dir, name), /^Quillery On-line With RUTH/);
    await page.close();

    // Another browser, another name: a place of its own, from the beginning.
    const other = await browser.createBrowserContext();
    const stranger = await other.newPage();
    await stranger.goto(url);
    await waitForText(stranger, kNameQuestion);
    await type(stranger, [..."Orpah", "Enter"]);
    const own = await intoGenesis(stranger);
    assert.equal(own[2], first[2]);
    assert.ok(lastVisitLog(server.dir, "ORPAH"));
    await other.close();
    await context.close();
  });
}

test("a refused name is asked again and not remembered; a click connects again under the name", { skip, timeout: kTestMs }, async (t) => {
  assert.equal(missing, "", missing);
  const server = await startServeWeb();
  t.after(() => server.stop());
  const browser = await launchChromium();
  t.after(() => browser.close());
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.goto(`${server.url}?renderer=dom`);
  await waitForText(page, kNameQuestion);
  await type(page, ["x", "Enter"]);
  await waitForText(page, "A name needs at least 2 letters or digits.");
  await waitForScreen(page, (rows) => rows.filter((row) => row.trimEnd() === kNameQuestion).length === 1,
                      "the question asked again");
  assert.equal(await page.evaluate(() => localStorage.getItem("quillery.name")), null);
  // Pasted, the name's echo and the next screen come in one message; the page still sees the
  // name the door took.
  await page.evaluate(() => quillery.terminal.paste("Naomi\r"));
  await waitForText(page, kBlindQuestion);
  assert.equal(await page.evaluate(() => localStorage.getItem("quillery.name")), "NAOMI");
  assert.deepEqual((await screenRows(page)).filter((row) => row.includes(kNameQuestion)), []);

  // Leaving closes the connection; a click on the status line connects again, and the page
  // answers the name question with the name the door took.
  await type(page, ["n", "Enter"]);
  await waitForText(page, "Press the SPACE bar to continue");
  await type(page, [" "]);
  await waitForText(page, "Please Select A Book Set?");
  await type(page, ["q", "Enter"]);
  await page.waitForSelector("#status.closed");
  await page.click("#status");
  await page.waitForSelector("#status:not(.closed)");
  await waitForText(page, kBlindQuestion);
  assert.match(lastVisitLog(server.dir, "NAOMI"), /^Quillery On-line With NAOMI from/);
  await context.close();
});
