// Test-only: asks the gateway for one message twice with the Anthropic SDK, once streamed (the
// SDK's own event-stream parser assembles it) and once plain, and prints both as one JSON line.
// Arguments: base URL, launch token, request body (JSON).
import Anthropic from '@anthropic-ai/sdk';

const [baseURL, token, bodyText] = process.argv.slice(2);
const client = new Anthropic({ apiKey: token, baseURL, maxRetries: 0 });
const body = JSON.parse(bodyText);

async function attempt(run) {
  try {
    return await run();
  } catch (e) {
    return { error: { status: e.status ?? null, message: String(e.message ?? e) } };
  }
}

const streamed = await attempt(() => client.messages.stream({ ...body, stream: undefined }).finalMessage());
const plain = await attempt(() => client.messages.create({ ...body, stream: false }));
process.stdout.write(JSON.stringify({ streamed, plain }) + '\n');
