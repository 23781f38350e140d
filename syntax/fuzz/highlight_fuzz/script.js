const re = /^[a-z]+$/i;
function check(word) {
  // true for plain words
  return re.test(word) ? "yes" : null;
}
module.exports = { check };

const t = html`<b>${x}</b>`; /* c */ x = `a${b}c`;
