// The gateway's set-up view in Debian's Chromium, headless, through puppeteer-core. Run by tst_web_setup in two
// phases against the real gateway and simulated sensors (bed-1, bed-7, bed-42 configured; a fourth at 55 that
// is not); every failure ends this program with status 1 and a line saying what.
//
// Environment: T7K5_URL (the gateway's page), T7K5_PHASE ("read-only": writes off; "writes": writes on),
// T7K5_TOKEN (the gateway's token), T7K5_CLI_ROWS (bed-1's rows as t7k5-cli params gives them, JSON),
// T7K5_SCREENSHOT (a PNG path), T7K5_CHROMIUM (the browser, /usr/bin/chromium by default).
// With writes on it prints "wrote-value N" for the value it wrote into bed-1's air_temperature_offset.
import puppeteer from "puppeteer-core";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const url = new URL(process.env.T7K5_URL);
const phase = process.env.T7K5_PHASE;
const token = process.env.T7K5_TOKEN;
const screenshot = process.env.T7K5_SCREENSHOT;
const failures = [];
const fail = (text) => { failures.push(text); console.log(`FAIL ${text}`); };
const check = (ok, text) => { if (!ok) fail(text); else console.log(`ok   ${text}`); };

const profile = mkdtempSync(join(tmpdir(), "t7k5-chromium-"));
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({
  executablePath: process.env.T7K5_CHROMIUM || "/usr/bin/chromium", headless: true, args, protocolTimeout: 120000,
});

async function newPage() {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.evaluateOnNewDocument(() => {
    Object.defineProperty(navigator, "languages", { get: () => ["en-US", "en"] });
  });
  page.on("console", (message) => {
    // A refusal the test asks for is the browser's to report as a failed load; nothing else may be.
    if (message.type() === "error" && !/status of (400|401|403|409)/.test(message.text()))
      fail(`console error: ${message.text()}`);
  });
  page.on("pageerror", (error) => fail(`page error: ${error.message}`));
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (new URL(request.url()).host !== url.host) {
      fail(`a request to another host: ${request.url()}`);
      request.abort();
      return;
    }
    request.continue();
  });
  return page;
}

// What the API says, from outside the page.
async function api(path, init) {
  const response = await fetch(new URL(path, url), init);
  return { status: response.status, body: await response.json().catch(() => null) };
}
const bearer = { Authorization: `Bearer ${token}` };

const rowOf = (page, row) => page.$eval(`#parameters tr[data-row="${row}"]`, (tr) => ({
  value: tr.dataset.value, input: tr.querySelector("input").value,
  result: tr.querySelector(".result").textContent, outcome: tr.querySelector(".result").dataset.outcome || "",
}));
const byName = (page, role, name) => page.$(`::-p-aria([name="${name}"][role="${role}"])`);

async function openSensor(page, name) {
  await page.goto(new URL(`/sensors/${name}/setup`, url).href, { waitUntil: "load" });
  await page.waitForFunction(() => document.querySelectorAll("#parameters tr[data-value]").length === 25,
    { timeout: 60000 });
}

async function readOnly() {
  const page = await newPage();
  await openSensor(page, "bed-1");
  const note = await page.$eval("#read-only", (n) => ({ shown: !n.hidden, text: n.textContent }));
  check(note.shown && /Writes are off/.test(note.text) && /writes = false/.test(note.text),
    `read-only, and says why: "${note.text}"`);
  const write = await byName(page, "button", "Write");
  check(write && await write.evaluate((b) => b.disabled), "the Write buttons are off");
  const find = await byName(page, "button", "Find sensors");
  check(find && await find.evaluate((b) => b.disabled), "Find sensors is off");
  const change = await byName(page, "button", "Change address");
  check(change && await change.evaluate((b) => b.disabled), "Change address is off");
  const before = await rowOf(page, 7);
  // Even with the token the gateway takes no write.
  const refused = await api("/api/sensors/bed-1/parameters/air_temperature_offset", {
    method: "PUT", headers: { ...bearer, "Content-Type": "application/json" },
    body: JSON.stringify({ value: Number(before.value) + 3 }) });
  check(refused.status === 403 && /writes are off/.test(refused.body.error), `a write answers ${refused.status}`);
  const scan = await api("/api/line/scan", { method: "POST", headers: bearer, body: "{}" });
  check(scan.status === 403, `a search of the line answers ${scan.status}`);
  await (await byName(page, "button", "Read all")).click();
  await page.waitForFunction(() => /rows read/.test(document.getElementById("read-all-result").textContent),
    { timeout: 30000 });
  check((await rowOf(page, 7)).value === before.value, `air_temperature_offset still ${before.value}`);
  await page.screenshot({ path: screenshot, fullPage: true });
}

async function writes() {
  const cliRows = JSON.parse(process.env.T7K5_CLI_ROWS);
  const page = await newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await openSensor(page, "bed-1");

  // The table, its accessible name, and every row as t7k5-cli reads it.
  check(!!await byName(page, "table", "Parameters"), 'a table named "Parameters"');
  const shown = await page.$$eval("#parameters tbody tr", (rows) => rows.map((tr) => ({
    row: Number(tr.dataset.row), key: tr.querySelector(".key").textContent,
    caption: tr.querySelector(".caption").textContent, register: Number(tr.querySelector(".register").textContent),
    group: tr.querySelector(".group").textContent, value: Number(tr.dataset.value),
    label: tr.querySelector("input").getAttribute("aria-label"),
  })));
  const same = cliRows.every((c, k) => shown[k] && shown[k].row === c.row && shown[k].key === c.key &&
    shown[k].caption === c.caption && shown[k].register === c.register && shown[k].value === c.value);
  check(same && shown.length === 25, "25 rows, each as t7k5-cli params reads it");
  check(shown.every((s) => s.label === s.key), "each value's accessible name is its row's English key");
  check(shown[7].group === "Air temperature and humidity" && shown[24].group === "Soil temperature", "group titles");
  check(!await page.$eval("#read-only", (n) => !n.hidden), "no read-only note with writes on");

  // A write without the token: the token is asked for, nothing is written until it is given.
  const input = await byName(page, "textbox", "air_temperature_offset");
  const before = Number((await rowOf(page, 7)).value);
  const wanted = before === 37 ? 38 : 37;
  await input.click({ clickCount: 3 });
  await input.type(String(wanted));
  const writeButton = await page.$('#parameters tr[data-row="7"] button');
  await writeButton.click();
  await page.waitForSelector("#token-form:not([hidden])", { timeout: 10000 });
  const tokenInput = await byName(page, "textbox", "Token");
  check(!!tokenInput, 'the token asked in an input named "Token"');
  const untouched = await api("/api/sensors/bed-1/parameters/7");
  check(untouched.body.value === before, `without the token nothing is written (${untouched.body.value})`);
  await tokenInput.type(token);
  await page.click('#token-form button[type="submit"]');
  await page.waitForFunction(() => document.querySelector('#parameters tr[data-row="7"] .result').dataset.outcome,
    { timeout: 30000 });
  const written = await rowOf(page, 7);
  check(written.outcome === "ok" && written.result === `written, reads back ${wanted}` && written.value === String(wanted),
    `the row shows the value read back: "${written.result}"`);
  const onSensor = await api("/api/sensors/bed-1/parameters/air_temperature_offset");
  check(onSensor.body.value === wanted, `the sensor holds ${onSensor.body.value}`);
  console.log(`wrote-value ${wanted}`);

  // A value the row does not take: said in the row, nothing written. The token is kept for the tab.
  await input.click({ clickCount: 3 });
  await input.type("70000");
  await page.$eval('#parameters tr[data-row="7"] .result', (r) => { delete r.dataset.outcome; });
  await writeButton.click();
  await page.waitForFunction(() => document.querySelector('#parameters tr[data-row="7"] .result').dataset.outcome,
    { timeout: 30000 });
  const big = await rowOf(page, 7);
  check(big.outcome === "failed" && /takes a whole number from 0 to 65535/.test(big.result), `70000: "${big.result}"`);
  check(await page.$eval("#token-form", (f) => f.hidden), "the token is not asked again");
  check((await api("/api/sensors/bed-1/parameters/7")).body.value === wanted, "70000 changed nothing");

  // The line's frames, for the page that asks for them.
  await page.click("#frames-on");
  await page.waitForFunction(() => document.querySelector('#frames tr[data-direction="tx"]') &&
    document.querySelector('#frames tr[data-direction="rx"]'), { timeout: 30000 });
  const frame = await page.$eval('#frames tr[data-direction="rx"]', (tr) => [...tr.cells].map((c) => c.textContent));
  check(/^[0-9A-F]{2}( [0-9A-F]{2})+$/.test(frame[2]) && frame[3].length > 0, `a reply frame: ${frame.join(" | ")}`);
  check(await page.$$eval("#polls tbody tr", (rows) => rows.length) === 3, "the polls of the three sensors");

  // Find sensors: the unconfigured one, with its [[sensor]] lines.
  await (await byName(page, "button", "Find sensors")).click();
  await page.waitForFunction(() => document.getElementById("found").dataset.running === "false" &&
    document.getElementById("scan-progress").value === 247, { timeout: 180000 });
  const found = await page.$$eval("#found li", (items) => items.map((li) => ({
    address: Number(li.dataset.address), configured: li.dataset.configured === "true",
    toml: li.querySelector("pre") ? li.querySelector("pre").textContent : "",
  })));
  check(JSON.stringify(found.map((f) => f.address)) === "[1,7,42,55]", `found ${found.map((f) => f.address)}`);
  const stray = found.find((f) => f.address === 55);
  check(stray && !stray.configured && stray.toml === '[[sensor]]\nname = "sensor-55"\naddress = 55\ninterval_ms = 1000\n',
    "55 with its [[sensor]] lines");
  check(found.filter((f) => f.configured).length === 3, "the configured three say so");
  check(await page.$$eval('#found li[data-address="55"] button', (b) => b.some((x) => x.textContent === "Copy")),
    "a copy button");

  // Change address: onto a configured sensor's address refused, then onto a free one, proven there.
  const strayInput = await byName(page, "textbox", "New address for 55");
  const strayResult = '#found li[data-address="55"] .result';
  await strayInput.type("7");
  await page.click('#found li[data-address="55"] button[type="submit"]');
  await page.waitForFunction((s) => document.querySelector(s).dataset.outcome, { timeout: 30000 }, strayResult);
  const taken = await page.$eval(strayResult, (r) => ({ outcome: r.dataset.outcome, text: r.textContent }));
  check(taken.outcome === "failed" && /refused/.test(taken.text), `55 -> 7: "${taken.text}"`);
  await strayInput.click({ clickCount: 3 });
  await strayInput.type("56");
  await page.$eval(strayResult, (r) => { delete r.dataset.outcome; });
  await page.click('#found li[data-address="55"] button[type="submit"]');
  await page.waitForFunction(() => document.querySelector('#found li[data-address="56"]'), { timeout: 30000 });
  const scan = await api("/api/line/scan");
  check(scan.body.found.some((f) => f.address === 56 && !f.configured) && !scan.body.found.some((f) => f.address === 55),
    "the found device is listed at 56 now");

  // A configured sensor's change onto an address where something answers: refused by the line itself.
  await openSensor(page, "bed-42");
  await page.type("#new-address", "56");
  await (await byName(page, "button", "Change address")).click();
  await page.waitForFunction(() => document.getElementById("address-result").dataset.outcome, { timeout: 30000 });
  const refused = await page.$eval("#address-result", (r) => ({ outcome: r.dataset.outcome, text: r.textContent }));
  check(refused.outcome === "failed" && /answers already/.test(refused.text), `bed-42 -> 56: "${refused.text}"`);
  check((await api("/api/sensors")).body.sensors.find((s) => s.name === "bed-42").address === 42, "bed-42 still at 42");

  // Phone width: nothing wider than the screen.
  await page.setViewport({ width: 390, height: 844, isMobile: true, deviceScaleFactor: 2 });
  await new Promise((r) => setTimeout(r, 500));
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(overflow <= 0, `phone width: no horizontal scrolling (${overflow} px over)`);
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-phone.png"), fullPage: true });

  // Chinese. (A viewport that stops being a phone's reloads the page: its rows are read again.)
  await page.setViewport({ width: 1280, height: 900 });
  await page.waitForFunction(() => document.querySelectorAll("#parameters tr[data-value]").length === 25,
    { timeout: 60000 });
  await page.click('[data-lang="zh"]');
  check(!!await byName(page, "table", "参数"), 'in Chinese the table is named "参数"');
  const unlabelled = await page.$$eval("#parameters input", (inputs) => inputs.filter((i) =>
    i.getAttribute("aria-label") !== i.closest("tr").querySelector(".key").textContent)
    .map((i) => `${i.getAttribute("aria-label")}/${i.closest("tr").querySelector(".key").textContent}`));
  check(unlabelled.length === 0, `the inputs keep their English keys ${unlabelled.join(" ")}`);
  await page.click('[data-lang="en"]');
  await page.screenshot({ path: screenshot, fullPage: true });

  // The cards link to their set-up view.
  await page.goto(url.href, { waitUntil: "load" });
  await page.waitForSelector('.card[data-sensor="bed-7"] .setup-link');
  const link = await page.$eval('.card[data-sensor="bed-7"] .setup-link', (a) => a.getAttribute("href"));
  check(link === "/sensors/bed-7/setup", `a card links to ${link}`);
}

try {
  if (phase === "read-only") await readOnly();
  else await writes();
} catch (error) {
  fail(`stopped: ${error.message}`);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(failures.length ? `${failures.length} failures` : "all passed");
process.exit(failures.length ? 1 : 0);
