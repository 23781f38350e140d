const re = /^[a-z]+$/i;
function check(word) {
  // true for plain words
  return re.test(word) ? "yes" : null;
}
module.exports = { check };
