// Counts the words of a line.
fn count_words(line: &str) -> usize {
    let total = line.split_whitespace().count();
    println!("{} words", total);
    total
}
